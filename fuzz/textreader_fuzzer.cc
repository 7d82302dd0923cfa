// Feeds arbitrary bytes to the DOS text reader, in reads of a size the input
// chooses, and checks what every line may hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/dostextreader.h"
#include "core/stop.h"
#include "support/memoryhost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t limit = data[0];
  const std::size_t step = 1 + data[1] % 64;
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  dorantek::DosTextReader reader(std::make_unique<testing_support::MemoryReadableFile>(text, step),
                                 "fuzz");
  std::size_t lines = 0;
  try {
    while (!reader.atEnd()) {
      const std::string line = reader.readLine(limit);
      if (line.size() > limit) std::abort();
      if (line.find_first_of("\r\n\x1A") != std::string::npos) std::abort();
      // Every line but an empty one at the very end consumes at least one byte.
      if (++lines > text.size()) std::abort();
    }
    if (!reader.readLine(limit).empty() || !reader.atEnd()) std::abort();
  } catch (const dorantek::Stop&) {
    std::abort();  // a memory file never fails to read
  }
  return 0;
}
