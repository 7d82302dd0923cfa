#include "lists/areasection.h"

#include <string>

#include "bbsdata/filerecord.h"
#include "core/stop.h"
#include "core/textutil.h"

namespace dorantek {

namespace {

constexpr std::size_t kAllFilesRuleWidth = 78;
constexpr std::size_t kNewFilesRuleWidth = 79;
constexpr std::size_t kSummaryNameWidth = 41;
constexpr char kRuleByte = '\xF0';

std::string heading(std::size_t ruleWidth, std::string_view name, int level) {
  const std::string rule(ruleWidth, kRuleByte);
  std::string out;
  out.append(kCrLf).append(kCrLf).append(rule).append(kCrLf);
  out.append("Directory: ").append(name).append(kCrLf);
  out.append("Security Level: ").append(formatDecimal(level, 0)).append(kCrLf);
  out.append(rule).append(kCrLf);
  return out;
}

std::string areaFooter(std::uint64_t count, std::uint64_t kilobytes) {
  std::string out(kCrLf);
  out.append(" -- ").append(formatUnsignedDecimal(count, 0)).append(" file(s) for ");
  out.append(formatUnsignedDecimal(kilobytes, 0)).append("K.").append(kCrLf);
  return out;
}

}  // namespace

std::string areaProgressText(int n, std::string_view name, bool terminal) {
  // Column 11 is the first one after the "Filearea: " label. The previous display
  // is erased to the end of the row, not overwritten with blanks, which would wrap
  // on a terminal narrower than 70 columns and move the line down for every area.
  constexpr std::string_view kClearAfterLabel = "\x1b[11G\x1b[K";
  std::string out;
  if (terminal) {
    out.append(kClearAfterLabel);
  } else {
    out.push_back('\n');
  }
  out.append(formatDecimal(n, 0)).append(" - ");
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
  }
  return out;
}

std::string summaryRowStart(std::string_view name) {
  std::string out(" ");
  out.append(name);
  if (name.size() < kSummaryNameWidth) out.append(kSummaryNameWidth - name.size(), ' ');
  out.append("  ");
  return out;
}

std::string summaryRowEnd(const AreaTally& tally) {
  std::string out;
  appendUnsignedDecimal(out, tally.fileCount, 7);
  out.push_back(' ');
  appendUnsignedDecimal(out, tally.kbTotal, 7);
  out.append("k").append(kCrLf);
  return out;
}

void writeAreaSection(ListRun& run, int n) {
  AreaTally tally;
  const AreaRecord record = run.database.readAreaRecord(n);
  if (!isListed(record, run.config.securityLevel)) return;
  const std::string& name = record.areaName;
  const std::string& path = record.areaPath;
  ListFiles& files = run.files;
  // The new-files list has been complete since the last section.
  if (files.newFiles) files.newFiles->flush();

  consoleWrite(run.platform.console, areaProgressText(n, name, run.platform.console.isTerminal()));

  files.allFiles->write(heading(kAllFilesRuleWidth, name, record.securityLevel));
  if (files.newFiles)
    files.newFiles->write(heading(kNewFilesRuleWidth, name, record.securityLevel));

  // The summary row is finished once the area's counts are known.
  files.summary->write(summaryRowStart(name));
  files.directoryList->write(path);
  files.directoryList->write(kCrLf);
  files.directoryList->flush();

  const auto fileList = openAreaFileList(run.platform.fileSystem, n);
  EntryState state;
  const auto finder = run.platform.fileSystem.newFinder();
  EntrySink sink{
      *finder, *files.allFiles, files.newFiles.get(), run.referenceStamp, run.config.newDays, {}};
  FileRecord fileRecord;
  while (!fileList->atEnd()) {
    checkTermination(run.platform.console);
    fileList->readFileRecord(fileRecord);
    writeEntryLine(fileRecord, path, state, tally, sink);
  }

  files.allFiles->write(areaFooter(tally.fileCount, tally.kbTotal));
  if (files.newFiles) files.newFiles->write(areaFooter(tally.newCount, tally.newKbTotal));

  run.totals.totalFiles = addSaturating(run.totals.totalFiles, tally.fileCount);
  run.totals.totalKB = addSaturating(run.totals.totalKB, tally.kbTotal);
  files.summary->write(summaryRowEnd(tally));
  files.summary->flush();
  files.allFiles->flush();
}

}  // namespace dorantek
