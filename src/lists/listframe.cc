/*
 * Writes what opens and closes each list through a FramedList, which decides where the bytes go.
 * The sysop's texts are requested by kind and copied by that object, while the other lines are
 * built here and passed to frameBytes. The order of calls is the order of lines in the list.
 */
#include "lists/listframe.h"

#include "core/datetext.h"
#include "core/textutil.h"
#include "core/version.h"
#include "publish/outputfile.h"

namespace dorantek {

const std::vector<std::string>& sysopLinesOf(ClassicList list, std::string_view name,
                                             const std::vector<std::string>& lines) {
  // Static, so the returned reference stays valid; otherwise the result refers to the caller's
  // `lines` and lasts only as long as they do.
  static const std::vector<std::string> kNone;
  return list == ClassicList::kNewFiles && name.empty() ? kNone : lines;
}

void writeListOpening(FramedList& out, const ListConfig& config,
                      const std::function<DateTime()>& today) {
  out.copySysopText(SysopText::kHeader);
  // ClassicLists::open stores the date in this callback for the all-files list and passes the
  // stored one to the new-files list, so both agree even across midnight.
  out.frameBytes(compiledOnLine(today()));
  if (config.newFilesOn) out.frameBytes(newFilesNote(config.newDays));
}

void writeListEnd(FramedList& out) {
  out.copySysopText(SysopText::kFooter);
  std::string trailer(kCrLf);
  trailer.append(trailerLine()).append(kCrLf);
  out.frameBytes(trailer);
}

void writeSummaryOpening(FramedList& out, const DateTime& today) {
  out.frameBytes(summaryTitle(today));
  out.frameBytes(kSummaryHead);
  out.frameBytes(kSummaryRule);
}

void writeSummaryEnd(FramedList& out, const ListTotals& totals) {
  out.frameBytes(kSummaryRule);
  out.frameBytes(totalsRow(totals));
  out.frameBytes(trailerLine().append(kCrLf));
}

std::string compiledOnLine(const DateTime& today) {
  std::string out(kCrLf);
  out.append(" -- List compiled on: ");
  appendPlainDate(out, today);
  out.append(".").append(kCrLf);
  return out;
}

std::string newFilesNote(int newDays) {
  std::string out(" -- Files marked with a * are less than ");
  appendDecimal(out, newDays, 0);
  out.append(" days old.").append(kCrLf);
  return out;
}

std::string summaryTitle(const DateTime& today) {
  std::string out(" -- Summary of files for ");
  appendPlainDate(out, today);
  out.append(".").append(kCrLf).append(kCrLf);
  return out;
}

std::string totalsRow(const ListTotals& totals) {
  std::string out(" Totals:");
  // The 8 bytes of the label and 36 blanks make 44, the same as 1 + 41 + 2 in summaryRowStart, so
  // the totals stand under the areas' counts.
  out.append(36, ' ');
  appendUnsignedDecimal(out, totals.totalFiles, 7);
  out.push_back(' ');
  appendUnsignedDecimal(out, totals.totalKB, 7);
  out.append("k").append(kCrLf).append(kCrLf);
  return out;
}

std::string trailerLine() {
  // The classic version is followed by the beta sign of CP437.
  std::string line(29, ' ');
  // The blank after \xE1 also ends the escape, which would take in a hexadecimal digit that
  // followed directly.
  line.append("-*- DORANTEK ").append(kClassicVersion).append("\xE1 -*-");
  return line;
}

}  // namespace dorantek
