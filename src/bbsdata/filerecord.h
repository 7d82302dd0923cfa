// FILEAREA.<n>, the listing of area n: a plain sequence of 102-byte records, one per
// file, extra description line, blank line or comment. See docs/formats.md.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace dorantek {

inline constexpr std::size_t kFileRecordSize = 102;
inline constexpr std::size_t kFileNameWidth = 12;
// The longest description a record holds (its field less the closing 0 byte).
inline constexpr std::size_t kMaxDescriptionSize = 79;

struct FileRecord {
  std::string fileName;     // padded with blanks to exactly 12 bytes
  std::string description;  // 0 to kMaxDescriptionSize bytes
};

// Decodes one record of exactly kFileRecordSize bytes into `record`, reusing its
// storage.
void decodeFileRecord(std::string_view bytes, FileRecord& record);

// Whether the record of exactly kFileRecordSize bytes names a file: its name
// field holds something other than blanks before its closing 0 byte (as
// decodeFileRecord reads it). For counting records without decoding them.
bool recordNamesFile(std::string_view bytes);

// The records of one FILEAREA.<n>, read strictly in file order.
class AreaFileList {
 public:
  AreaFileList(std::unique_ptr<ReadableFile> file, std::string name);
  // True when no byte remains. A trailing partial record is not the end: reading
  // it fails.
  bool atEnd();
  // Reads the next record into `record`. A short or failed read ends the run
  // (error 100, or the host's number).
  void readFileRecord(FileRecord& record);

 private:
  bool fill();

  std::unique_ptr<ReadableFile> file_;
  std::string name_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

// "FILEAREA." and n in decimal.
std::string areaFileListName(int n);

// Opens FILEAREA.<n> of the current directory; a failure ends the run through
// ioFailureStop ("open FILEAREA.<n>").
std::unique_ptr<AreaFileList> openAreaFileList(FileSystem& fileSystem, int n);

}  // namespace dorantek
