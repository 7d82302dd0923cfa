// The CP437 names of one folder, read once and searched by the host's case-blind
// rules; the indexes of one area section.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/sectionslots.h"

namespace dorantek::windows_host {

std::string folded(std::string_view name);

std::uint64_t sizeOf(DWORD high, DWORD low);

// The ordinary, non-hidden files of one folder with a CP437 name, read once.
//
// Not the POSIX host's index of names: a folder search gives each file's size,
// time and attributes along with its name, so this index holds the files found,
// and names fold by the host's own rules (foldTable), not by CP437's letter
// pairs.
class DirectoryIndex {
 public:
  explicit DirectoryIndex(const std::wstring& directory);

  bool readable() const;

  // The file that `name` names: an exact spelling, else the first case-blind
  // match in byte order; the first in byte order that fits a pattern.
  const FoundFile* find(std::string_view name) const;

  // The names of the files that `pattern` fits, in byte order.
  std::vector<std::string> namesFitting(std::string_view pattern) const;

 private:
  void add(const std::wstring& directory, const WIN32_FIND_DATAW& data);

  // A symbolic link counts as the file it leads to; a dangling one, or one to a
  // folder, as nothing.
  static bool followLink(const std::wstring& path, FoundFile& found);

  std::vector<FoundFile> entries_;  // in byte order of their names
  std::unordered_map<std::string, std::vector<std::uint32_t>> groups_;  // by folded name
  bool readable_ = true;
};

// One folder's index for the finders of one area section.
struct SectionIndex {
  std::once_flag read;
  std::shared_ptr<const DirectoryIndex> index;  // set once `read` has run
  std::optional<FileIdentity> folder;           // the folder's own identity
  std::wstring path;                            // the folder's host path
};
// Keyed by the DOS directory as the records spell it: the slot's first reader
// resolves it and notes the folder's identity. The POSIX host keys its slots by
// device and file number instead, because each of its finders resolves and
// opens the directory itself (through descriptors of its own) before it asks.
// At most 64 folders are held at once.
using SectionIndexes = SectionSlots<std::string, SectionIndex>;
constexpr std::size_t kSectionFolders = 64;

}  // namespace dorantek::windows_host
