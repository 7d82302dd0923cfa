#include "run/entrystream.h"

#include <new>

#include "bbsdata/filerecord.h"
#include "core/stop.h"
#include "core/textutil.h"

namespace dorantek {

namespace {

// One listed area, start to end.
void streamArea(Platform& platform, const StreamSettings& settings, AreaInfo& area, RunSink& sink,
                ListTotals& totals) {
  sink.areaBegins(area);
  const auto fileList = openAreaFileList(platform.fileSystem, area.number);
  const auto finder = platform.fileSystem.newFinder();
  EntryState state;
  AreaTally tally;
  Entry entry;
  entry.area = area.number;
  while (!fileList->atEnd()) {
    checkTermination(platform.console);
    fileList->readFileRecord(entry.record);
    ++entry.position;
    if (namesFile(entry.record)) {
      entry.found = finder->findFirst(lookUpPath(area.record.areaPath, entry.record));
    }
    classifyEntry(entry, state, settings.referenceStamp, settings.config.newDays);
    countEntry(entry, tally);
    sink.entry(entry);
  }
  sink.areaEnds(area, tally);
  totals.totalFiles = addSaturating(totals.totalFiles, tally.fileCount);
  totals.totalKB = addSaturating(totals.totalKB, tally.kbTotal);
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

ListTotals streamAreas(Platform& platform, AreaDatabase& database, const AreaSet& areas,
                       const StreamSettings& settings, RunSink& sink) {
  ListTotals totals;
  Console& console = platform.console;
  consoleWrite(console, "Filearea: ");
  try {
    for (int n = 1; n <= kMaxArea; ++n) {
      if (!areas.isMarked(n)) continue;
      AreaInfo area{n, database.readAreaRecord(n)};
      if (!isListed(area.record, settings.config.securityLevel)) {
        sink.areaLeftOut(n, area.record);
        continue;
      }
      consoleWrite(console, areaProgressText(n, area.record.areaName, console.isTerminal()));
      streamArea(platform, settings, area, sink, totals);
    }
  } catch (const Stop& stop) {
    // End the progress line, so that the stop's message does not run on from the
    // area's name in a log that takes both streams; a break has ended it already.
    if (stop.kind != StopKind::kBreak) console.write("\n");
    throw;
  } catch (const std::bad_alloc&) {
    console.write("\n");
    throw;
  }
  consoleWrite(console, "\n");
  return totals;
}

}  // namespace dorantek
