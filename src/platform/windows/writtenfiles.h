// The files this process writes, and the new versions that take their names at
// the run's end, as the look-ups must see them.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace dorantek::windows_host {

// The files this process has created for writing: each by its folder and its
// name in upper case, the way a directory search sees it.
//
// A file that is to be replaced only at the run's end is written under a
// temporary name (`temporary`); until then a look-up of its own name sees the new
// version as it stands, as it would see a file written in place.
//
// The POSIX host keeps the same set by device and file number, since its
// directory reads give each entry's number; a folder search here gives names,
// sizes and times but no file index, so a file is known by its folder and name.
class WrittenFiles {
 public:
  struct Written {
    FileIdentity folder;
    std::wstring name;       // upper case
    std::wstring spelling;   // as the file is (or will be) named
    std::wstring temporary;  // empty: written under its own name
    std::wstring target;     // the host path it takes
  };

  void add(const std::wstring& path, std::wstring temporary = {});

  // The file named `name` (in any letter case) in `folder` that this process
  // writes, if any.
  std::optional<Written> find(const FileIdentity& folder, std::wstring_view name) const;

  bool empty() const;

  // The new versions being written under temporary names in `folder`.
  std::vector<Written> replacementsIn(const FileIdentity& folder) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Written> files_;  // guarded by mutex_
  std::atomic<std::size_t> count_{0};
};

}  // namespace dorantek::windows_host
