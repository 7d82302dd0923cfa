#include "lists/listrun.h"

#include <string>
#include <utility>

#include "core/stop.h"
#include "core/textutil.h"
#include "lists/areasection.h"
#include "lists/entryline.h"
#include "lists/outputguard.h"

namespace dorantek {

namespace {

constexpr std::size_t kTextLineLimit = 255;

}  // namespace

// The header and footer texts: files by name, or the standard input for an empty
// name. All copies from the standard input share one reader, so the second copy
// goes on where the first one ended.
class ClassicLists::TextSources {
 public:
  explicit TextSources(FileSystem& fileSystem) : fileSystem_(fileSystem) {}

  // Copies text `name` into `out`, keeping its lines in `lines` when given.
  // Returns false, with `error` set, when the file cannot be opened.
  bool copy(const std::string& name, ListWriter& out, int& error,
            std::vector<std::string>* lines = nullptr) {
    if (name.empty()) {
      if (!standardInput_) {
        standardInput_ =
            std::make_unique<DosTextReader>(fileSystem_.standardInput(), "standard input");
      }
      copyTextFile(*standardInput_, out, lines);
      return true;
    }
    auto file = fileSystem_.openRead(name, ReadKind::kText, error);
    refuseDeviceText(error, name);
    if (!file) return false;
    DosTextReader reader(std::move(file), name);
    copyTextFile(reader, out, lines);
    return true;
  }

 private:
  FileSystem& fileSystem_;
  std::unique_ptr<DosTextReader> standardInput_;
};

namespace {

std::string dateText(const DateTime& today) {
  return formatDecimal(today.month, 0) + "-" + formatDecimal(today.day, 0) + "-" +
         formatDecimal(today.year, 0);
}

}  // namespace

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

std::string totalsRow(const ListTotals& totals) {
  std::string out(" Totals:");
  out.append(36, ' ');
  appendUnsignedDecimal(out, totals.totalFiles, 7);
  out.push_back(' ');
  appendUnsignedDecimal(out, totals.totalKB, 7);
  out.append("k").append(kCrLf).append(kCrLf);
  return out;
}

std::string trailerLine() { return std::string(29, ' ') + "-*- DORANTEK 1.02\xE1 -*-"; }

void copyTextFile(DosTextReader& reader, ListWriter& out, std::vector<std::string>* lines) {
  while (!reader.atEnd()) {
    std::string line = reader.readLine(kTextLineLimit);
    out.write(line);
    out.write(kCrLf);
    if (lines != nullptr) lines->push_back(std::move(line));
  }
}

ClassicLists::ClassicLists(Platform& platform, const ListConfig& config, const AreaSet& areas)
    : platform_(platform),
      config_(config),
      areas_(areas),
      texts_(std::make_unique<TextSources>(platform.fileSystem)) {}

ClassicLists::~ClassicLists() = default;

void ClassicLists::tap(ListWriter& list, ClassicList which) {
  if (tap_ == nullptr) return;
  list.setTap([sink = tap_, which](std::string_view bytes) { sink->listWritten(which, bytes); });
}

RunStart ClassicLists::open() {
  RunStart start;
  start.config = &config_;
  int error = kNoError;
  OutputGuard outputs(platform_, config_, areas_);

  allFiles_ = outputs.create(config_.allFilesPath, pending_[0]);
  tap(*allFiles_, ClassicList::kAllFiles);
  if (!texts_->copy(config_.headerName, *allFiles_, error, &start.headerLines)) {
    fatalStop(kHeaderMissing, config_.headerName, error);
  }
  start.today = platform_.clock.now();
  allFiles_->write(compiledOnLine(start.today));
  if (config_.newFilesOn) {
    allFiles_->write(newFilesNote(config_.newDays));
    newFiles_ = outputs.create(config_.newFilesPath, pending_[1]);
    tap(*newFiles_, ClassicList::kNewFiles);
    if (!texts_->copy(config_.headerName, *newFiles_, error)) {
      ioFailureStop(error, "open " + config_.headerName);
    }
    newFiles_->write(compiledOnLine(start.today));
    newFiles_->write(newFilesNote(config_.newDays));
  }
  allFiles_->flush();

  summary_ = outputs.create(config_.summaryPath, pending_[2]);
  tap(*summary_, ClassicList::kSummary);
  summary_->write(summaryTitle(start.today));
  summary_->write(kSummaryHead);
  summary_->write(kSummaryRule);
  summary_->flush();

  // Files newer than the opening part of this all-files list, less the window,
  // are new. Should the host not tell the list's time, the time now is as close.
  start.referenceStamp =
      allFiles_->lastWriteStamp().value_or(stampOfFileTime(platform_.clock.now()));

  directoryList_ = outputs.create(config_.directoryListPath, pending_[3]);
  tap(*directoryList_, ClassicList::kDirectoryList);
  return start;
}

void ClassicLists::areaBegins(const AreaInfo& area) {
  const AreaRecord& record = area.record;
  // The new-files list has been complete since the last section.
  if (newFiles_) newFiles_->flush();
  allFiles_->write(areaHeading(kAllFilesRuleWidth, record.areaName, record.securityLevel));
  if (newFiles_) {
    newFiles_->write(areaHeading(kNewFilesRuleWidth, record.areaName, record.securityLevel));
  }
  // The summary row is finished once the area's counts are known.
  summary_->write(summaryRowStart(record.areaName));
  directoryList_->write(record.areaPath);
  directoryList_->write(kCrLf);
  directoryList_->flush();
}

void ClassicLists::entry(const Entry& entry) {
  writeEntryLines(entry, *allFiles_, newFiles_.get(), line_);
}

void ClassicLists::areaEnds(const AreaInfo& /*area*/, const AreaTally& tally) {
  allFiles_->write(areaFooter(tally.fileCount, tally.kbTotal));
  if (newFiles_) newFiles_->write(areaFooter(tally.newCount, tally.newKbTotal));
  summary_->write(summaryRowEnd(tally));
  summary_->flush();
  allFiles_->flush();
}

void ClassicLists::complete(const RunEnd& end) {
  int error = kNoError;
  if (!texts_->copy(config_.footerName, *allFiles_, error, &footerLines_)) {
    fatalStop(kFooterMissing, config_.footerName, error);
  }
  allFiles_->write(kCrLf);
  allFiles_->write(trailerLine());
  allFiles_->write(kCrLf);
  allFiles_->flush();

  if (newFiles_) {
    if (!texts_->copy(config_.footerName, *newFiles_, error)) {
      ioFailureStop(error, "open " + config_.footerName);
    }
    newFiles_->write(kCrLf);
    newFiles_->write(trailerLine());
    newFiles_->write(kCrLf);
    newFiles_->flush();
  }

  summary_->write(kSummaryRule);
  summary_->write(totalsRow(end.totals));
  summary_->write(trailerLine());
  summary_->write(kCrLf);
  summary_->flush();
}

void ClassicLists::close() {
  // Closed in the order they were created; a failed close ends the run.
  allFiles_->close();
  if (newFiles_) newFiles_->close();
  summary_->close();
  directoryList_->close();
}

void ClassicLists::publish() {
  const std::string* names[] = {&config_.allFilesPath, &config_.newFilesPath, &config_.summaryPath,
                                &config_.directoryListPath};
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (!pending_[i]) continue;
    if (const int error = pending_[i]->publish(); error != kNoError) {
      ioFailureStop(error, "rename " + *names[i]);
    }
  }
}

}  // namespace dorantek
