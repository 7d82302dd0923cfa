// The kit's host side on POSIX: names are the board's bytes.
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "boardkit.h"

namespace boardkit {

std::filesystem::path hostPath(const std::string& path) { return std::filesystem::path(path); }

std::tm localParts(std::time_t when) {
  std::tm parts{};
  ::localtime_r(&when, &parts);
  return parts;
}

void makeFile(const std::string& path, std::uint64_t size, std::time_t mtime) {
  // Creates missing parent directories and empties an old file, so that the bytes truncate adds
  // all read as zeros.
  writeFile(path, {});
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) {
    throw std::runtime_error("cannot size " + path + ": " + std::strerror(errno));
  }
  // The date is set last, since changing the size moves the modification time to the present.
  const struct timeval times[2] = {{mtime, 0}, {mtime, 0}};
  if (::utimes(path.c_str(), times) != 0) throw std::runtime_error("cannot date " + path);
}

}  // namespace boardkit
