#include "platform/filecopy.h"

#include <vector>

namespace dorantek {

int copyThroughBuffer(ReadableFile& source, WritableFile& to, bool& readFailed) {
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    int error = kNoError;
    const std::ptrdiff_t got = source.read(buffer.data(), buffer.size(), error);
    if (got < 0) {
      readFailed = true;
      return error;
    }
    if (got == 0) return kNoError;
    error = to.write(buffer.data(), static_cast<std::size_t>(got));
    if (error != kNoError) return error;
  }
}

}  // namespace dorantek
