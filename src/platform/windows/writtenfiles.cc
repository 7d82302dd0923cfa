/*
 * Records written files under their folder's identity and upper-case name, so a look-up matches
 * however the path was spelled. Entries are only appended, under the mutex. The atomic count lets
 * readers skip the lock while the list is empty.
 */
#include "platform/windows/writtenfiles.h"

#include "platform/windows/resolution.h"

namespace dorantek::windows_host {

void WrittenFiles::add(const std::wstring& path, std::wstring temporary) {
  std::wstring folder = fullPath(path);
  const std::wstring spelling(lastComponent(folder));
  // Keeps the separator: "C:\BBS\ALL.TXT" leaves "C:\BBS\", so a root stays a root.
  folder.resize(folder.size() - spelling.size());
  const auto identity = folderIdentity(folder.empty() ? std::wstring(L".") : folder);
  // A file whose folder cannot be identified is left out, and find() will not report it.
  if (!identity) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  files_.push_back(Written{*identity, upperCase(spelling), spelling, std::move(temporary), path});
  count_.store(files_.size(), std::memory_order_release);
}

std::optional<WrittenFiles::Written> WrittenFiles::find(const FileIdentity& folder,
                                                        std::wstring_view name) const {
  if (count_.load(std::memory_order_acquire) == 0) return std::nullopt;
  const std::wstring upper = upperCase(name);
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const Written& written : files_) {
    // Returns a copy, usable after the lock is gone; of duplicates, the first added.
    if (written.folder == folder && written.name == upper) return written;
  }
  return std::nullopt;
}

bool WrittenFiles::empty() const { return count_.load(std::memory_order_acquire) == 0; }

std::vector<WrittenFiles::Written> WrittenFiles::replacementsIn(const FileIdentity& folder) const {
  std::vector<Written> out;
  if (empty()) return out;
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const Written& written : files_) {
    if (written.folder == folder && !written.temporary.empty()) out.push_back(written);
  }
  return out;
}

}  // namespace dorantek::windows_host
