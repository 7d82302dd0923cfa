// Filearea.bbs, the board's area database: a plain sequence of 429-byte records,
// the n-th describing area n. The layout is described in docs/formats.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace dorantek {

inline constexpr std::size_t kAreaRecordSize = 429;
inline constexpr std::string_view kAreaDatabaseName = "Filearea.bbs";

struct AreaRecord {
  std::string areaName;  // at most 40 bytes
  std::string areaPath;  // at most 40 bytes, the prefix of every file name
  std::uint16_t securityLevel = 0;
  std::string withholdText;  // any text keeps the area out of every list
  char nameSecondByte = 0;   // the raw byte at offset 1 of the record
};

// Decodes one record; `bytes` holds exactly kAreaRecordSize bytes.
AreaRecord decodeAreaRecord(std::string_view bytes);

// True when the area's level is at most `configuredLevel`, nothing withholds it
// and its name has at least two characters.
bool isListed(const AreaRecord& record, std::uint16_t configuredLevel);

class AreaDatabase {
 public:
  explicit AreaDatabase(std::unique_ptr<ReadableFile> file);
  // The record of area n (n >= 1). A record beyond the end of the file or cut
  // short ends the run with error 100; a host read failure with its own number.
  AreaRecord readAreaRecord(int n);

 private:
  std::unique_ptr<ReadableFile> file_;
};

// Opens the area database of the current directory for reading; null when it
// cannot be opened, with the DOS error number in `*error` when `error` is given.
std::unique_ptr<AreaDatabase> openAreaDatabase(FileSystem& fileSystem, int* error = nullptr);

}  // namespace dorantek
