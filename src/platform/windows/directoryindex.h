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

namespace dorantek::windows_host {

std::string folded(std::string_view name);

std::uint64_t sizeOf(DWORD high, DWORD low);

// The ordinary, non-hidden files of one folder with a CP437 name, read once.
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

// What the finders of one area section have read: one index per folder, read
// by the first finder that needs it while the others wait for it.
class SectionIndexes {
 public:
  struct Slot {
    std::once_flag read;
    std::shared_ptr<const DirectoryIndex> index;  // set once `read` has run
    std::optional<FileIdentity> folder;           // the folder's own identity
    std::wstring path;                            // the folder's host path
  };

  // The slot of the folder a DOS directory part names; a slot stays valid while
  // a finder holds it, even once the section lets it go.
  std::shared_ptr<Slot> slotOf(std::string_view dosDirectory) {
    const std::lock_guard<std::mutex> lock(mutex_);
    key_.assign(dosDirectory);
    auto it = slots_.find(key_);
    if (it == slots_.end()) {
      if (slots_.size() >= kMaxDirectories) slots_.clear();
      it = slots_.emplace(key_, std::make_shared<Slot>()).first;
    }
    return it->second;
  }

 private:
  // Bounds the folders held when the names of an area point into many.
  static constexpr std::size_t kMaxDirectories = 64;

  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Slot>> slots_;  // guarded by mutex_
  std::string key_;                                               // guarded by mutex_
};

}  // namespace dorantek::windows_host
