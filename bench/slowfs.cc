// slowfs: a read-only FUSE pass-through of a directory tree that waits a fixed
// time before it answers each metadata and directory request (the attributes of
// a name, which also answers a name's look-up, opening and reading a directory,
// opening a file), so that a board's files behave like files on a network share
// whose every request is a round trip. Reading a file's bytes is not delayed.
//
//   slowfs SOURCE MOUNTPOINT DELAY_US [FUSE OPTIONS...]
//
// Runs in the foreground, with as many threads as requests in flight (up to
// -o max_threads, default 64 here), until the mount is taken away
// (fusermount3 -u MOUNTPOINT). The kernel is told to keep no attributes and no
// names, so that every look-up reaches the delay.
//
// A benchmark tool: it is built only where libfuse3 is found, and dorantek
// neither needs it to build nor to run its tests.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

int sourceFd = -1;
timespec delay{};

void delayRequest() {
  timespec left = delay;
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

// The path under SOURCE: FUSE paths begin with "/", the root is ".".
const char* relative(const char* path) {
  while (*path == '/') ++path;
  return *path == '\0' ? "." : path;
}

void* slowInit(fuse_conn_info* conn, fuse_config* cfg) {
  cfg->attr_timeout = 0;
  cfg->entry_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->use_ino = 1;
  cfg->kernel_cache = 1;
  // Names come with READDIR only: no attributes travel with them.
  conn->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS);
  return nullptr;
}

int slowGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
  delayRequest();
  if (fi != nullptr) return fstat(static_cast<int>(fi->fh), st) == 0 ? 0 : -errno;
  return fstatat(sourceFd, relative(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int slowReadlink(const char* path, char* buf, size_t size) {
  delayRequest();
  const ssize_t n = readlinkat(sourceFd, relative(path), buf, size - 1);
  if (n < 0) return -errno;
  buf[static_cast<std::size_t>(n)] = '\0';
  return 0;
}

int slowOpen(const char* path, fuse_file_info* fi) {
  delayRequest();
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  const int fd = openat(sourceFd, relative(path), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int slowRead(const char* path, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  (void)path;
  const ssize_t n = pread(static_cast<int>(fi->fh), buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int slowRelease(const char* /*path*/, fuse_file_info* fi) {
  close(static_cast<int>(fi->fh));
  return 0;
}

int slowStatfs(const char* /*path*/, struct statvfs* st) {
  return fstatvfs(sourceFd, st) == 0 ? 0 : -errno;
}

int slowOpendir(const char* path, fuse_file_info* fi) {
  delayRequest();
  const int fd = openat(sourceFd, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    close(fd);
    return -error;
  }
  fi->fh = reinterpret_cast<std::uintptr_t>(dir);
  return 0;
}

// Hands over the whole directory at once (offset 0 for every entry): the library
// serves the kernel's further reads of it from that, so one read of a directory
// waits once, however many names it has.
int slowReaddir(const char* /*path*/, void* buf, fuse_fill_dir_t filler, off_t /*offset*/,
                fuse_file_info* fi, fuse_readdir_flags /*flags*/) {
  delayRequest();
  DIR* dir = reinterpret_cast<DIR*>(static_cast<std::uintptr_t>(fi->fh));
  rewinddir(dir);
  errno = 0;
  for (const dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (filler(buf, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  return errno != 0 ? -errno : 0;
}

int slowReleasedir(const char* /*path*/, fuse_file_info* fi) {
  closedir(reinterpret_cast<DIR*>(static_cast<std::uintptr_t>(fi->fh)));
  return 0;
}

int slowAccess(const char* path, int mask) {
  delayRequest();
  if ((mask & W_OK) != 0) return -EROFS;
  return faccessat(sourceFd, relative(path), mask, 0) == 0 ? 0 : -errno;
}

fuse_operations operationsOf() {
  fuse_operations ops{};
  ops.getattr = slowGetattr;
  ops.readlink = slowReadlink;
  ops.open = slowOpen;
  ops.read = slowRead;
  ops.release = slowRelease;
  ops.statfs = slowStatfs;
  ops.opendir = slowOpendir;
  ops.readdir = slowReaddir;
  ops.releasedir = slowReleasedir;
  ops.init = slowInit;
  ops.access = slowAccess;
  return ops;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s SOURCE MOUNTPOINT DELAY_US [FUSE OPTIONS...]\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const long us = strtol(argv[3], &end, 10);
  if (*argv[3] == '\0' || *end != '\0' || us < 0) {
    fprintf(stderr, "%s: bad delay: %s\n", argv[0], argv[3]);
    return 2;
  }
  delay.tv_sec = us / 1000000;
  delay.tv_nsec = (us % 1000000) * 1000;
  sourceFd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (sourceFd < 0) {
    perror(argv[1]);
    return 1;
  }
  // argv[0] MOUNTPOINT -f -o ro,... then the caller's options; the caller's
  // max_threads comes later and wins.
  std::string fixed = "-f";
  std::string dashO = "-o";
  std::string options = "ro,fsname=slowfs,max_threads=64,max_idle_threads=64";
  std::vector<char*> args = {argv[0], argv[2], fixed.data(), dashO.data(), options.data()};
  for (int i = 4; i < argc; ++i) args.push_back(argv[i]);
  const fuse_operations ops = operationsOf();
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
