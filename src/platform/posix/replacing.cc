/*
 * Puts finished output files in the place of older ones and hands the slow part, letting go of the
 * old data, to helper threads. publishOver decides how a target is replaced: written over through
 * copyOver, or renamed through replaceKnown, which swaps the two names where the host can and
 * passes the old file to LaterReleases. PosixPendingReplacement holds a temporary file until
 * publish renames it, and deletes it if that never happened. The futures kept in LaterReleases are
 * waited for in its destructor.
 */
#include "platform/posix/replacing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/files.h"
#include "platform/posix_errors.h"

namespace dorantek::posix_host {

namespace {

// Copies the file `from` over the file `to`, which keeps its place and its
// other names, and removes `from`.
int copyOver(const std::string& from, const std::string& to) {
  // The source is opened first, so that an unreadable `from` leaves the target untouched; opening
  // the target truncates it.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return dosErrorOf(errno, IoOperation::kRead);
  const int out = openNonBlocking(to, O_WRONLY | O_TRUNC);
  if (out < 0) {
    // The error is taken before the close below, which may change errno.
    const int error = dosErrorOf(errno, IoOperation::kCreate);
    ::close(in);
    return error;
  }
  int error = kNoError;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = dosErrorOf(errno, IoOperation::kRead);
    if (got <= 0) break;
    error = writeAll(out, buffer.data(), static_cast<std::size_t>(got));
    if (error != kNoError) break;
  }
  ::close(in);
  // Some file systems report a failed write only at close, so its result counts, but an earlier
  // error is the one kept.
  if (::close(out) != 0 && error == kNoError) error = kWriteError;
  // `from` goes only after a complete copy; after a failure it still holds the whole new version.
  if (error == kNoError) ::unlink(from.c_str());
  return error;
}

}  // namespace

LaterReleases::LaterReleases(TaskPool* helpers)
    : helpers_(helpers != nullptr && helpers->threads() > 0 ? helpers : nullptr) {}

LaterReleases::~LaterReleases() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Up to 15 paths can be left below the batch size. They are handed on before the wait, because
    // this adds a future to releases_.
    removeBatch();
  }
  for (std::future<void>& release : releases_) release.wait();
}

void LaterReleases::close(int fd) {
  if (helpers_ == nullptr) {
    ::close(fd);
    return;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  releases_.push_back(helpers_->add([fd] { ::close(fd); }));
}

void LaterReleases::remove(const std::string& path, std::uint64_t bytes) {
  if (helpers_ == nullptr) {
    ::unlink(path.c_str());
    return;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t slash = path.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  // With process 1234 and a first removal, "/b/x.lst" becomes "/b/.x.lst.old-1234-1". Staying in
  // the same directory keeps the rename within one file system.
  const std::string away = path.substr(0, base) + "." + path.substr(base) + ".old-" +
                           std::to_string(::getpid()) + "-" + std::to_string(++count_);
  if (::rename(path.c_str(), away.c_str()) != 0) {
    ::unlink(path.c_str());
    return;
  }
  if (bytes >= kLarge) {
    releases_.push_back(helpers_->add([away] { ::unlink(away.c_str()); }));
    return;
  }
  batch_.push_back(away);
  if (batch_.size() == kBatch) removeBatch();
}

void LaterReleases::removeBatch() {
  if (batch_.empty()) return;
  auto unlinkAll = [paths = std::move(batch_)] {
    for (const std::string& path : paths) ::unlink(path.c_str());
  };
  // A moved-from vector has an unspecified state, so it is cleared before the next batch gathers
  // in it.
  batch_.clear();
  if (helpers_ == nullptr) {
    unlinkAll();
  } else {
    releases_.push_back(helpers_->add(std::move(unlinkAll)));
  }
}

namespace {

// replaceByRename, with what lstat() told of `to` a moment ago (null: nothing
// is there, or it could not be told).
int replaceKnown(const std::string& from, const std::string& to, const struct stat* target,
                 LaterReleases& releases) {
#ifdef RENAME_EXCHANGE
  // Only a regular file is swapped. If the exchange fails, as on a file system that does not
  // support it, control falls through to the plain rename.
  if (target != nullptr && S_ISREG(target->st_mode) &&
      ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    // The previous file, now under the temporary name; if it cannot go, the
    // new one is in place all the same.
    releases.remove(from, static_cast<std::uint64_t>(target->st_size));
    return kNoError;
  }
#else
  (void)target;
  (void)releases;
#endif
  if (::rename(from.c_str(), to.c_str()) != 0) return dosErrorOf(errno, IoOperation::kWrite);
  return kNoError;
}

}  // namespace

int replaceByRename(const std::string& from, const std::string& to, LaterReleases& releases) {
  struct stat target {};
  return replaceKnown(from, to, ::lstat(to.c_str(), &target) == 0 ? &target : nullptr, releases);
}

int publishOver(const std::string& from, const std::string& given, LaterReleases& releases) {
  std::string to = given;
  struct stat target {};
  bool there = ::lstat(to.c_str(), &target) == 0;
  if (there && S_ISLNK(target.st_mode)) {
    if (char* real = ::realpath(to.c_str(), nullptr)) {
      to = real;
      std::free(real);
    }
    there = ::stat(to.c_str(), &target) == 0;  // a dangling link is replaced itself
  }
  // Owner and group are set before the mode, because chown may clear the set-user-ID and
  // set-group-ID bits that chmod then puts back.
  if (there) {
    // A rename would move only this one name to the new file and leave the other names on the old
    // contents.
    if (!S_ISREG(target.st_mode) || target.st_nlink > 1) return copyOver(from, to);
    (void)::chown(from.c_str(), target.st_uid, target.st_gid);
    (void)::chmod(from.c_str(), target.st_mode & 07777);
  }
  return replaceKnown(from, to, there ? &target : nullptr, releases);
}

std::string replacementPathOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, base) + "." + path.substr(base) + ".dorantek-new";
}

int openFresh(const std::string& path) {
  for (int attempt = 0;; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // O_EXCL makes an existing name fail with EEXIST. That is cleared once and tried again; a
    // second EEXIST is returned, so the loop ends after two attempts.
    if (fd >= 0 || errno != EEXIST || attempt > 0) return fd;
    if (::unlink(path.c_str()) != 0) {
      // The caller sees why the creation failed, not why the removal did.
      errno = EEXIST;
      return -1;
    }
  }
}

void syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

PosixPendingReplacement::PosixPendingReplacement(std::string temporary, std::string target,
                                                 std::shared_ptr<LaterReleases> releases)
    : temporary_(std::move(temporary)),
      target_(std::move(target)),
      releases_(std::move(releases)) {}

PosixPendingReplacement::~PosixPendingReplacement() {
  if (!published_) ::unlink(temporary_.c_str());
}

// A second call after success does nothing. After a failed rename published_ stays false, so the
// call can be repeated or the destructor removes the temporary file.
int PosixPendingReplacement::publish() {
  if (published_) return kNoError;
  if (const int error = replaceByRename(temporary_, target_, *releases_); error != kNoError) {
    return error;
  }
  published_ = true;
  const std::size_t slash = target_.rfind('/');
  // The directory entry is what the rename changed, so the directory is synced: "out.txt" gives
  // ".", "/out.txt" gives "/", and "/b/out.txt" gives "/b".
  syncDirectory(slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash));
  return kNoError;
}

}  // namespace dorantek::posix_host
