/*
 * Reads area records by number from the database file and decides which areas may be listed. A
 * record is fetched whole into a local buffer and then decoded by fixed offsets, so decoding needs
 * no file and can assume full length.
 */
#include "bbsdata/arearecord.h"

#include <utility>

#include "core/stop.h"
#include "core/textutil.h"

namespace dorantek {

namespace {
constexpr std::size_t kNameOffset = 0;
// The path fills bytes 82 to 122, so the level follows directly at 123.
constexpr std::size_t kPathOffset = 82;
constexpr std::size_t kTextFieldSize = 41;
constexpr std::size_t kLevelOffset = 123;
constexpr std::size_t kWithholdOffset = 147;
constexpr std::size_t kWithholdSize = 40;
}  // namespace

AreaRecord decodeAreaRecord(std::string_view bytes) {
  AreaRecord record;
  record.areaName = fixedText(bytes.substr(kNameOffset, kTextFieldSize));
  record.areaPath = fixedText(bytes.substr(kPathOffset, kTextFieldSize));
  // Low byte first: 0x2C 0x01 gives 300. The unsigned casts keep bytes from 0x80 up from being
  // sign-extended.
  record.securityLevel =
      static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[kLevelOffset]) |
                                 (static_cast<unsigned char>(bytes[kLevelOffset + 1]) << 8));
  record.withholdText = fixedText(bytes.substr(kWithholdOffset, kWithholdSize));
  record.nameSecondByte = bytes[1];
  return record;
}

bool isListed(const AreaRecord& record, std::uint16_t configuredLevel) {
  return record.securityLevel <= configuredLevel && record.withholdText.empty() &&
         record.nameSecondByte != '\0' && !record.areaName.empty();
}

AreaDatabase::AreaDatabase(std::unique_ptr<ReadableFile> file) : file_(std::move(file)) {}

AreaRecord AreaDatabase::readAreaRecord(int n) {
  char bytes[kAreaRecordSize];
  // Areas count from 1, so area 3 starts at 858; n = 0 would wrap to a huge offset.
  const std::uint64_t offset = static_cast<std::uint64_t>(n - 1) * kAreaRecordSize;
  int error = kNoError;
  std::size_t have = 0;
  // A read may return fewer bytes than asked for, so the loop continues where the last one ended.
  while (have < kAreaRecordSize) {
    const std::ptrdiff_t got =
        file_->readAt(offset + have, bytes + have, kAreaRecordSize - have, error);
    if (got < 0) ioFailureStop(error, "read " + std::string(kAreaDatabaseName));
    // No bytes means the file ended inside or before the record; without this stop the loop would
    // never finish.
    if (got == 0) ioFailureStop(kReadError, "read " + std::string(kAreaDatabaseName));
    have += static_cast<std::size_t>(got);
  }
  return decodeAreaRecord(std::string_view(bytes, kAreaRecordSize));
}

std::unique_ptr<AreaDatabase> openAreaDatabase(FileSystem& fileSystem, int* error) {
  int failure = kNoError;
  auto file = openDosFile(fileSystem, kAreaDatabaseName, ReadKind::kRecords, failure);
  // Written on success too, so a caller's old value does not linger.
  if (error != nullptr) *error = failure;
  if (!file) return nullptr;
  return std::make_unique<AreaDatabase>(std::move(file));
}

}  // namespace dorantek
