#include "lists/entryline.h"

#include "core/textutil.h"

namespace dorantek {

namespace {

constexpr std::string_view kIndent = "                                 ";  // 33 blanks
constexpr std::string_view kLostMark = "    (Lost in Space)  ";

void appendTwoDigits(std::string& out, int value) {
  if (value < 10) out.push_back('0');
  appendDecimal(out, value, 0);
}

}  // namespace

void appendFileLine(std::string& out, std::string_view fileName, std::int64_t kb, DosStamp stamp,
                    bool isNew, std::string_view description) {
  const DateTime date = unpackStamp(stamp);
  out.append(fileName);
  out.push_back(' ');
  appendDecimal(out, kb, 6);
  out.append("k ");
  appendTwoDigits(out, date.month);
  out.push_back('-');
  appendTwoDigits(out, date.day);
  out.push_back('-');
  appendDecimal(out, date.year, 2);
  out.append(isNew ? "* " : "  ");
  out.append(description);
  out.append(kCrLf);
}

void writeEntryLines(const Entry& entry, ListWriter& allFiles, ListWriter* newFiles,
                     std::string& scratch) {
  std::string& line = scratch;
  line.clear();
  const FileRecord& record = entry.record;
  switch (entry.kind) {
    case EntryKind::kBlank:
      allFiles.write(kCrLf);
      return;
    case EntryKind::kComment:
      line.append(record.description).append(kCrLf);
      allFiles.write(line);
      return;
    case EntryKind::kContinuation:
      line.append(kIndent).append(record.description).append(kCrLf);
      break;
    case EntryKind::kLost:
      line.append(record.fileName).append(kLostMark).append(record.description).append(kCrLf);
      allFiles.write(line);
      return;
    case EntryKind::kFile:
      appendFileLine(line, record.fileName, entry.kb, entry.found->stamp, entry.isNew,
                     record.description);
      break;
  }
  allFiles.write(line);
  if (newFiles != nullptr && entry.isNew) newFiles->write(line);
}

}  // namespace dorantek
