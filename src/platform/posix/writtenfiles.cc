/*
 * Keeps two append-only tables, one of files being written and one of new versions awaiting their
 * names, and searches them by device and file number. Writers take the mutex, fill a slot and then
 * raise the count; readers take no lock and look only at slots below the count they loaded.
 */
#include "platform/posix/writtenfiles.h"

#include "platform/dospath.h"

namespace dorantek::posix_host {

void WrittenFiles::add(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t n = count_.load(std::memory_order_relaxed);
  // A full table drops the entry silently, so look-ups do not know a 65th file.
  if (n == kMaxFiles) return;
  files_[n] = {st.st_dev, st.st_ino};
  count_.store(n + 1, std::memory_order_release);
}

void WrittenFiles::addReplacement(Replacement replacement) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t n = replacementCount_.load(std::memory_order_relaxed);
  if (n == kMaxFiles) return;
  replacements_[n] = std::move(replacement);
  // The release store pairs with the acquire loads in the look-ups: a reader that sees the new
  // count also sees the finished slot.
  replacementCount_.store(n + 1, std::memory_order_release);
}

const WrittenFiles::Replacement* WrittenFiles::replacing(const struct stat& st) const {
  const std::size_t n = replacementCount_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i) {
    const Replacement& r = replacements_[i];
    // The returned pointer stays good for the life of this object, since slots are neither moved
    // nor rewritten.
    if (r.old && r.old->first == st.st_dev && r.old->second == st.st_ino) return &r;
  }
  return nullptr;
}

std::vector<const WrittenFiles::Replacement*> WrittenFiles::replacementsIn(
    const struct stat& directory) const {
  std::vector<const Replacement*> out;
  const std::size_t n = replacementCount_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i) {
    const Replacement& r = replacements_[i];
    if (r.directory.first == directory.st_dev && r.directory.second == directory.st_ino) {
      out.push_back(&r);
    }
  }
  return out;
}

const WrittenFiles::Replacement* WrittenFiles::replacingNew(const struct stat& directory,
                                                            std::string_view name) const {
  const std::size_t n = replacementCount_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i) {
    const Replacement& r = replacements_[i];
    // With no old file there is no file number to compare, so the directory and the case-folded
    // name identify the entry.
    if (!r.old && r.directory.first == directory.st_dev && r.directory.second == directory.st_ino &&
        foldCase(r.name) == foldCase(name)) {
      return &r;
    }
  }
  return nullptr;
}

bool WrittenFiles::contains(const struct stat& st) const {
  const std::size_t n = count_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < n; ++i) {
    if (files_[i].first == st.st_dev && files_[i].second == st.st_ino) return true;
  }
  return false;
}

}  // namespace dorantek::posix_host
