#include "lists/entryline.h"

#include "core/textutil.h"

namespace dorantek {

namespace {

constexpr std::string_view kNoName = "            ";                       // twelve blanks
constexpr std::string_view kIndent = "                                 ";  // 33 blanks
constexpr std::string_view kLostMark = "    (Lost in Space)  ";

void appendTwoDigits(std::string& out, int value) {
  if (value < 10) out.push_back('0');
  appendDecimal(out, value, 0);
}

std::string_view withoutTrailingBlanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace

std::uint64_t kilobytesOf(std::uint64_t size) { return size < 1024 ? 1 : size / 1024; }

void appendFileLine(std::string& out, std::string_view fileName, std::uint64_t kb, DosStamp stamp,
                    bool isNew, std::string_view description) {
  const DateTime date = unpackStamp(stamp);
  out.append(fileName);
  out.push_back(' ');
  appendUnsignedDecimal(out, kb, 6);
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

EntryKind writeEntryLine(const FileRecord& record, std::string_view path, EntryState& state,
                         AreaTally& tally, EntrySink& sink) {
  std::string& line = sink.line;
  line.clear();

  if (record.fileName == kNoName) {
    if (record.description.empty()) {
      sink.allFiles.write(kCrLf);
      state.afterBlank = true;
      return EntryKind::kBlank;
    }
    if (state.afterBlank) {
      line.append(record.description).append(kCrLf);
      sink.allFiles.write(line);
      return EntryKind::kComment;
    }
    line.append(kIndent).append(record.description).append(kCrLf);
    sink.allFiles.write(line);
    if (sink.newFiles != nullptr && state.lastWasNew) sink.newFiles->write(line);
    return EntryKind::kContinuation;
  }

  std::string& lookup = line;  // the line is built only after the look-up
  lookup.assign(path).append(withoutTrailingBlanks(record.fileName));
  const auto found = sink.finder.findFirst(lookup);
  state.afterBlank = false;
  state.lastWasNew = false;
  line.clear();

  if (!found) {
    line.append(record.fileName).append(kLostMark).append(record.description).append(kCrLf);
    sink.allFiles.write(line);
    return EntryKind::kLost;
  }

  const std::uint64_t kb = kilobytesOf(found->size);
  const bool isNew = sink.newFiles != nullptr &&
                     isNewerThanWindow(found->stamp, sink.referenceStamp, sink.newDays);
  appendFileLine(line, record.fileName, kb, found->stamp, isNew, record.description);
  sink.allFiles.write(line);
  if (isNew) {
    sink.newFiles->write(line);
    state.lastWasNew = true;
    tally.newCount = addSaturating(tally.newCount, 1);
    tally.newKbTotal = addSaturating(tally.newKbTotal, kb);
  }
  tally.fileCount = addSaturating(tally.fileCount, 1);
  tally.kbTotal = addSaturating(tally.kbTotal, kb);
  return EntryKind::kFile;
}

}  // namespace dorantek
