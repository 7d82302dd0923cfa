#include "lists/listrun.h"

#include <new>
#include <string>
#include <utility>

#include "core/stop.h"
#include "core/textutil.h"
#include "lists/areasection.h"
#include "lists/outputguard.h"

namespace dorantek {

namespace {

constexpr std::size_t kTextLineLimit = 255;

std::string dateText(const DateTime& today) {
  return formatDecimal(today.month, 0) + "-" + formatDecimal(today.day, 0) + "-" +
         formatDecimal(today.year, 0);
}

std::string compiledOnLine(const DateTime& today) {
  return std::string(kCrLf) + " -- List compiled on: " + dateText(today) + "." + std::string(kCrLf);
}

std::string newFilesNote(int newDays) {
  return " -- Files marked with a * are less than " + formatDecimal(newDays, 0) + " days old." +
         std::string(kCrLf);
}

std::string summaryTitle(const DateTime& today) {
  return " -- Summary of files for " + dateText(today) + "." + std::string(kCrLf) +
         std::string(kCrLf);
}

constexpr std::string_view kSummaryHead =
    " Directory name                              Files    Size\r\n";
constexpr std::string_view kSummaryRule =
    " -----------------------------------------  ------- --------\r\n";

std::string totalsRow(const ListTotals& totals) {
  std::string out(" Totals:");
  out.append(36, ' ');
  appendUnsignedDecimal(out, totals.totalFiles, 7);
  out.push_back(' ');
  appendUnsignedDecimal(out, totals.totalKB, 7);
  out.append("k").append(kCrLf).append(kCrLf);
  return out;
}

// The header and footer texts: files by name, or the standard input for an empty
// name. All copies from the standard input share one reader, so the second copy
// goes on where the first one ended.
class TextSources {
 public:
  explicit TextSources(FileSystem& fileSystem) : fileSystem_(fileSystem) {}

  // Copies text `name` into `out`. Returns false, with `error` set, when the file
  // cannot be opened.
  bool copy(const std::string& name, ListWriter& out, int& error) {
    if (name.empty()) {
      if (!standardInput_) {
        standardInput_ =
            std::make_unique<DosTextReader>(fileSystem_.standardInput(), "standard input");
      }
      copyTextFile(*standardInput_, out);
      return true;
    }
    auto file = fileSystem_.openRead(name, ReadKind::kText, error);
    refuseDeviceText(error, name);
    if (!file) return false;
    DosTextReader reader(std::move(file), name);
    copyTextFile(reader, out);
    return true;
  }

 private:
  FileSystem& fileSystem_;
  std::unique_ptr<DosTextReader> standardInput_;
};

}  // namespace

std::string trailerLine() { return std::string(29, ' ') + "-*- DORANTEK 1.02\xE1 -*-"; }

void copyTextFile(DosTextReader& reader, ListWriter& out) {
  while (!reader.atEnd()) {
    out.write(reader.readLine(kTextLineLimit));
    out.write(kCrLf);
  }
}

void compileLists(Platform& platform, const ListConfig& config, const AreaSet& areas) {
  FileSystem& fileSystem = platform.fileSystem;
  ListTotals totals;
  const auto database = openAreaDatabase(fileSystem);
  if (!database) fatalStop(kAreaDatabaseMissing);

  ListFiles files;
  TextSources texts(fileSystem);
  int error = kNoError;
  OutputGuard outputs(platform, config, areas);

  files.allFiles = outputs.create(config.allFilesPath);
  if (!texts.copy(config.headerName, *files.allFiles, error)) fatalStop(kHeaderMissing);
  const DateTime today = platform.clock.now();
  files.allFiles->write(compiledOnLine(today));
  if (config.newFilesOn) {
    files.allFiles->write(newFilesNote(config.newDays));
    files.newFiles = outputs.create(config.newFilesPath);
    if (!texts.copy(config.headerName, *files.newFiles, error)) {
      ioFailureStop(error, "open " + config.headerName);
    }
    files.newFiles->write(compiledOnLine(today));
    files.newFiles->write(newFilesNote(config.newDays));
  }
  files.allFiles->flush();

  files.summary = outputs.create(config.summaryPath);
  files.summary->write(summaryTitle(today));
  files.summary->write(kSummaryHead);
  files.summary->write(kSummaryRule);
  files.summary->flush();

  // Files newer than the opening part of this all-files list, less the window,
  // are new. Should the host not tell the list's time, the time now is as close.
  const DosStamp referenceStamp =
      files.allFiles->lastWriteStamp().value_or(stampOfFileTime(platform.clock.now()));

  files.directoryList = outputs.create(config.directoryListPath);

  consoleWrite(platform.console, "Filearea: ");
  ListRun run{platform, config, *database, files, totals, referenceStamp};
  try {
    for (int n = 1; n <= kMaxArea; ++n) {
      if (areas.isMarked(n)) writeAreaSection(run, n);
    }
  } catch (const Stop& stop) {
    // End the progress line, so that the stop's message does not run on from the
    // area's name in a log that takes both streams; a break has ended it already.
    if (stop.kind != StopKind::kBreak) platform.console.write("\n");
    throw;
  } catch (const std::bad_alloc&) {
    platform.console.write("\n");
    throw;
  }
  consoleWrite(platform.console, "\n");

  if (!texts.copy(config.footerName, *files.allFiles, error)) fatalStop(kFooterMissing);
  files.allFiles->write(kCrLf);
  files.allFiles->write(trailerLine());
  files.allFiles->write(kCrLf);
  files.allFiles->flush();

  if (files.newFiles) {
    if (!texts.copy(config.footerName, *files.newFiles, error)) {
      ioFailureStop(error, "open " + config.footerName);
    }
    files.newFiles->write(kCrLf);
    files.newFiles->write(trailerLine());
    files.newFiles->write(kCrLf);
    files.newFiles->flush();
  }

  files.summary->write(kSummaryRule);
  files.summary->write(totalsRow(totals));
  files.summary->write(trailerLine());
  files.summary->write(kCrLf);
  files.summary->flush();
  closeLists(files);
}

void closeLists(ListFiles& files) {
  files.allFiles->close();
  if (files.newFiles) files.newFiles->close();
  files.summary->close();
  files.directoryList->close();
}

}  // namespace dorantek
