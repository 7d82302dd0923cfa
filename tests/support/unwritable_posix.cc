/*
 * Takes write permission from a file and, for root, also sets the immutable flag on its inode. The
 * destructor clears the flag before the chmod, because an immutable file refuses a change of mode.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "support/unwritable.h"

namespace testing_support {

namespace {

bool setImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // Changing one bit of the flags just read keeps the others.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace

UnwritableFile::UnwritableFile(std::string path) : path_(std::move(path)) {
  ::chmod(path_.c_str(), 0444);
  ok_ = ::geteuid() != 0 || setImmutable(path_, true);
}

UnwritableFile::~UnwritableFile() {
  if (::geteuid() == 0) setImmutable(path_, false);
  ::chmod(path_.c_str(), 0644);
}

}  // namespace testing_support
