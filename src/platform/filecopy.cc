#include "platform/platform.h"

#include <algorithm>
#include <vector>

namespace dorantek {

int copyScratchRange(ScratchFile& from, std::uint64_t offset, std::uint64_t size, WritableFile& to,
                     bool& readFailed) {
  // Through the page cache twice, but in large steps: faster on Linux than
  // copy_file_range, which moves a scratch file's pages one at a time.
  readFailed = false;
  std::vector<char> buffer(256 * 1024);
  while (size > 0) {
    int error = kNoError;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
    const std::ptrdiff_t got = from.readAt(offset, buffer.data(), want, error);
    if (got <= 0) {
      readFailed = true;
      return got < 0 ? error : kReadError;
    }
    error = to.write(buffer.data(), static_cast<std::size_t>(got));
    if (error != kNoError) return error;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::uint64_t>(got);
  }
  return kNoError;
}

}  // namespace dorantek
