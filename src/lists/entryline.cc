/*
 * Formats an entry as one line and sends it to the lists that hold it. writeEntryLines has
 * appendEntryLine build the line once, and the returned flag decides whether the new-files list
 * gets the same bytes.
 */
#include "lists/entryline.h"

#include "core/datetext.h"
#include "core/textutil.h"

namespace dorantek {

namespace {

constexpr std::string_view kIndent = "                                 ";  // 33 blanks
// These 21 bytes after a 12-byte name fill the 33 columns before the description.
constexpr std::string_view kLostMark = "    (Lost in Space)  ";

}  // namespace

void appendFileLine(std::string& out, std::string_view fileName, std::uint64_t kb, DosStamp stamp,
                    bool isNew, std::string_view description) {
  const DateTime date = unpackStamp(stamp);
  out.append(fileName);
  out.push_back(' ');
  appendUnsignedDecimal(out, kb, 6);
  out.append("k ");
  appendListDate(out, date);
  // Both marks are two bytes wide, so the description starts in the same column either way.
  out.append(isNew ? "* " : "  ");
  out.append(description);
  out.append(kCrLf);
}

bool appendEntryLine(std::string& out, const Entry& entry) {
  const FileRecord& record = entry.record;
  switch (entry.kind) {
    case EntryKind::kBlank:
      out.append(kCrLf);
      return false;
    case EntryKind::kComment:
      out.append(record.description).append(kCrLf);
      return false;
    case EntryKind::kContinuation:
      out.append(kIndent).append(record.description).append(kCrLf);
      return entry.isNew;
    case EntryKind::kLost:
      out.append(record.fileName).append(kLostMark).append(record.description).append(kCrLf);
      return false;
    case EntryKind::kFile:
      // `found` is read without a test, so an entry of kind kFile must have it set.
      appendFileLine(out, record.fileName, entry.kb, entry.found->stamp, entry.isNew,
                     record.description);
      return entry.isNew;
  }
  return false;
}

void writeEntryLines(const Entry& entry, OutputFile& allFiles, OutputFile* newFiles,
                     std::string& scratch) {
  // appendEntryLine only appends, so the previous entry's line must go first.
  scratch.clear();
  const bool alsoNew = appendEntryLine(scratch, entry);
  allFiles.write(scratch);
  if (newFiles != nullptr && alsoNew) newFiles->write(scratch);
}

}  // namespace dorantek
