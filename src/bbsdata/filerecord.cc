/*
 * Serves an area listing record by record from a sliding buffer. openAreaFileList hands the opened
 * file to an AreaFileList; atEnd and readFileRecord both call fill when they run short, and the
 * bytes from pos_ up to end_ are those read but not yet consumed. Callers ask atEnd before each
 * readFileRecord, because reading past the last record stops the run.
 */
#include "bbsdata/filerecord.h"

#include <cstring>
#include <utility>

#include "core/stop.h"
#include "core/textutil.h"

namespace dorantek {

namespace {
constexpr std::size_t kNameFieldSize = 13;
constexpr std::size_t kDescriptionOffset = 22;
constexpr std::size_t kDescriptionFieldSize = kMaxDescriptionSize + 1;
constexpr std::size_t kBufferSize = 600 * kFileRecordSize;

// The bytes before the first 0x00 of a field, or nothing when it has none.
std::string_view fieldText(std::string_view field) {
  const std::size_t end = field.find('\0');
  return end == std::string_view::npos ? std::string_view() : field.substr(0, end);
}
}  // namespace

void decodeFileRecord(std::string_view bytes, FileRecord& record) {
  record.fileName.assign(fieldText(bytes.substr(0, kNameFieldSize)));
  // Only ever pads: the text is at most 12 bytes, as the 13-byte field must include its 0. "A.ZIP"
  // gains seven blanks.
  record.fileName.resize(kFileNameWidth, ' ');
  record.description.assign(fieldText(bytes.substr(kDescriptionOffset, kDescriptionFieldSize)));
}

bool recordNamesFile(std::string_view bytes) {
  const std::string_view name =
      fieldText(bytes.substr(0, kNameFieldSize)).substr(0, kFileNameWidth);
  return name.find_first_not_of(' ') != std::string_view::npos;
}

AreaFileList::AreaFileList(std::unique_ptr<ReadableFile> file, std::string name)
    : file_(std::move(file)), name_(std::move(name)), buffer_(kBufferSize) {}

bool AreaFileList::fill() {
  // Keeps a split record whole: if 250 bytes arrived and two records are consumed, the last 46
  // move to the front and the next read continues behind them.
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  int error = kNoError;
  const std::ptrdiff_t got = file_->read(buffer_.data() + end_, buffer_.size() - end_, error);
  if (got < 0) ioFailureStop(error, "read " + name_);
  end_ += static_cast<std::size_t>(got);
  return got > 0;
}

bool AreaFileList::atEnd() { return pos_ == end_ && !fill(); }

void AreaFileList::readFileRecord(FileRecord& record) {
  // Loops because one read may deliver less than a record.
  while (end_ - pos_ < kFileRecordSize) {
    if (!fill()) ioFailureStop(kReadError, "read " + name_);
  }
  decodeFileRecord(std::string_view(buffer_.data() + pos_, kFileRecordSize), record);
  pos_ += kFileRecordSize;
}

std::string areaFileListName(int n) { return "FILEAREA." + formatDecimal(n, 0); }

std::unique_ptr<AreaFileList> openAreaFileList(FileSystem& fileSystem, int n) {
  std::string name = areaFileListName(n);
  int error = kNoError;
  auto file = openDosFile(fileSystem, name, ReadKind::kRecords, error);
  if (!file) ioFailureStop(error, "open " + name);
  return std::make_unique<AreaFileList>(std::move(file), std::move(name));
}

}  // namespace dorantek
