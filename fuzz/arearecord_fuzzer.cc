// Reads arbitrary bytes as Filearea.bbs: every whole record decodes within its
// field limits and passes the listing test only as it should, and the record
// after the last whole one, and only that one, stops with the read error 100.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bbsdata/arearecord.h"
#include "core/stop.h"
#include "support/memoryhost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t step = 1 + data[0] * 64u;  // reads of 1 to 16,321 bytes
  const auto level = static_cast<std::uint16_t>(data[1] | (data[2] << 8));
  const std::string bytes(reinterpret_cast<const char*>(data + 3), size - 3);

  dorantek::AreaDatabase database(
      std::make_unique<testing_support::MemoryReadableFile>(bytes, step));
  const std::size_t whole = bytes.size() / dorantek::kAreaRecordSize;
  for (std::size_t n = 1; n <= whole + 1 && n <= 200; ++n) {
    try {
      const dorantek::AreaRecord record = database.readAreaRecord(static_cast<int>(n));
      if (n > whole) std::abort();
      if (record.areaName.size() > 40 || record.areaPath.size() > 40 ||
          record.withholdText.size() > 39) {
        std::abort();
      }
      if (dorantek::isListed(record, level) &&
          (record.areaName.size() < 2 || record.securityLevel > level ||
           !record.withholdText.empty())) {
        std::abort();
      }
    } catch (const dorantek::Stop& stop) {
      if (n <= whole || stop.kind != dorantek::StopKind::kIoFailure ||
          stop.code != dorantek::kReadError) {
        std::abort();
      }
    }
  }
  return 0;
}
