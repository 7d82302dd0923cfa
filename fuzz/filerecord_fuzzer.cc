// Reads arbitrary bytes as a FILEAREA.<n>: every whole record decodes to a
// 12-byte name and a description of at most 79 bytes, and a trailing partial
// record, and nothing else, stops with the read error 100 after the whole ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bbsdata/filerecord.h"
#include "core/stop.h"
#include "support/memoryhost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t step = 1 + data[0] * 64u;  // reads of 1 to 16,321 bytes
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  dorantek::AreaFileList list(std::make_unique<testing_support::MemoryReadableFile>(bytes, step),
                              "FILEAREA.1");
  const std::size_t whole = bytes.size() / dorantek::kFileRecordSize;
  std::size_t read = 0;
  dorantek::FileRecord record;
  try {
    while (!list.atEnd()) {
      list.readFileRecord(record);
      ++read;
      if (record.fileName.size() != dorantek::kFileNameWidth || record.description.size() > 79) {
        std::abort();
      }
    }
    if (read != whole || bytes.size() % dorantek::kFileRecordSize != 0) std::abort();
  } catch (const dorantek::Stop& stop) {
    if (read != whole || bytes.size() % dorantek::kFileRecordSize == 0 ||
        stop.kind != dorantek::StopKind::kIoFailure || stop.code != dorantek::kReadError) {
      std::abort();
    }
  }
  return 0;
}
