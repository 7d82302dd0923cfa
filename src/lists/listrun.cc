#include "lists/listrun.h"

#include <map>
#include <string>
#include <utility>

#include "core/dostextreader.h"
#include "core/stop.h"
#include "core/textutil.h"
#include "lists/areasection.h"
#include "lists/entryline.h"

namespace dorantek {

namespace {

constexpr std::size_t kTextLineLimit = 255;

// Copies every line of `reader` (at most 255 bytes each) into `out`, each ended by
// CR LF, up to the end of the text or a Ctrl-Z. Keeps the lines in `lines` too,
// when given.
void copyTextFile(DosTextReader& reader, OutputFile& out, std::vector<std::string>* lines) {
  while (!reader.atEnd()) {
    std::string line = reader.readLine(kTextLineLimit);
    out.write(line);
    out.write(kCrLf);
    if (lines != nullptr) lines->push_back(std::move(line));
  }
}

}  // namespace

// The header and footer texts: files by name, or the standard input for an empty
// name. All copies from the standard input share one reader, so the second copy
// goes on where the first one ended. A file that is a FIFO is read once, to the
// end its writer gives it, and every copy takes what it held.
class ClassicLists::TextSources {
 public:
  explicit TextSources(FileSystem& fileSystem) : fileSystem_(fileSystem) {}

  // Copies text `name` into `out`, keeping its lines in `lines` when given.
  // Returns false, with `error` set, when the file cannot be opened.
  bool copy(const std::string& name, OutputFile& out, int& error,
            std::vector<std::string>* lines = nullptr) {
    if (name.empty()) {
      if (!standardInput_) {
        standardInput_ =
            std::make_unique<DosTextReader>(fileSystem_.standardInput(), "standard input");
      }
      copyTextFile(*standardInput_, out, lines);
      return true;
    }
    if (const auto read = piped_.find(name); read != piped_.end()) {
      for (const std::string& line : read->second) {
        out.write(line);
        out.write(kCrLf);
        if (lines != nullptr) lines->push_back(line);
      }
      return true;
    }
    auto file = openDosFile(fileSystem_, name, ReadKind::kText, error);
    refuseDeviceText(error, name);
    if (!file) return false;
    DosTextReader reader(std::move(file), name);
    const auto identity = fileSystem_.identify(fileSystem_.resolve(name).hostPath);
    if (identity && identity->newName.empty() && !identity->isRegular) {
      // Its writer gives it once.
      std::vector<std::string>& kept = piped_[name];
      while (!reader.atEnd()) kept.push_back(reader.readLine(kTextLineLimit));
      return copy(name, out, error, lines);
    }
    copyTextFile(reader, out, lines);
    return true;
  }

 private:
  FileSystem& fileSystem_;
  std::unique_ptr<DosTextReader> standardInput_;
  std::map<std::string, std::vector<std::string>> piped_;  // the lines of each FIFO read
};

// A classic list as its frame is written: the sysop's texts copied from their
// files (or the standard input) once for each list, the rest as it is.
class ClassicLists::ListFile final : public FramedList {
 public:
  // `kept`, when given, takes the lines copied.
  ListFile(OutputFile& list, ClassicList which, const ListConfig& config, TextSources& texts,
           std::vector<std::string>* kept = nullptr)
      : list_(list), which_(which), config_(config), texts_(texts), kept_(kept) {}

  // A text that cannot be opened for the all-files list is message 2 or 3; once
  // it has been opened for that list, a failure for the new-files list is a
  // failed file operation.
  void copySysopText(SysopText text) override {
    const bool header = text == SysopText::kHeader;
    const std::string& name = header ? config_.headerName : config_.footerName;
    int error = kNoError;
    if (texts_.copy(name, list_, error, kept_)) return;
    if (which_ != ClassicList::kAllFiles) ioFailureStop(error, "open " + name);
    fatalStop(header ? kHeaderMissing : kFooterMissing, name, error);
  }
  void frameBytes(std::string_view cp437) override { list_.write(cp437); }

 private:
  OutputFile& list_;
  ClassicList which_;
  const ListConfig& config_;
  TextSources& texts_;
  std::vector<std::string>* kept_;
};

ListFiles planClassicLists(Publication& publication, const ListConfig& config) {
  ListFiles files;
  for (const ListFile& list : config.lists()) {
    files[static_cast<std::size_t>(list.which)] = publication.planList(std::string(list.path));
  }
  return files;
}

ClassicLists::ClassicLists(Platform& platform, const ListConfig& config, Publication& publication,
                           const ListFiles& files)
    : platform_(platform),
      config_(config),
      publication_(publication),
      files_(files),
      texts_(std::make_unique<TextSources>(platform.fileSystem)) {}

ClassicLists::~ClassicLists() = default;

void ClassicLists::tap(OutputFile& list, ClassicList which) {
  if (tap_ == nullptr) return;
  list.setTap([sink = tap_, which](std::string_view bytes) { sink->listWritten(which, bytes); });
}

RunStart ClassicLists::open() {
  RunStart start;
  start.config = &config_;
  const auto open = [&](ClassicList which) {
    return &publication_.open(*files_[static_cast<std::size_t>(which)]);
  };

  allFiles_ = open(ClassicList::kAllFiles);
  tap(*allFiles_, ClassicList::kAllFiles);
  ListFile allFiles(*allFiles_, ClassicList::kAllFiles, config_, *texts_, &start.headerLines);
  writeListOpening(allFiles, config_, [&] { return start.today = platform_.clock.now(); });
  if (config_.newFilesOn) {
    newFiles_ = open(ClassicList::kNewFiles);
    tap(*newFiles_, ClassicList::kNewFiles);
    ListFile newFiles(*newFiles_, ClassicList::kNewFiles, config_, *texts_);
    writeListOpening(newFiles, config_, [&] { return start.today; });
  }
  allFiles_->flush();

  summary_ = open(ClassicList::kSummary);
  tap(*summary_, ClassicList::kSummary);
  ListFile summary(*summary_, ClassicList::kSummary, config_, *texts_);
  writeSummaryOpening(summary, start.today);
  summary_->flush();

  // Files newer than the opening part of this all-files list, less the window,
  // are new. Should the host not tell the list's time, the time now is as close.
  start.referenceStamp =
      allFiles_->lastWriteStamp().value_or(stampOfFileTime(platform_.clock.now()));

  directoryList_ = open(ClassicList::kDirectoryList);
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
  writeEntryLines(entry, *allFiles_, newFiles_, line_);
}

void ClassicLists::areaEnds(const AreaInfo& /*area*/, const AreaTally& tally) {
  allFiles_->write(areaFooter(tally.fileCount, tally.kbTotal));
  if (newFiles_) newFiles_->write(areaFooter(tally.newCount, tally.newKbTotal));
  summary_->write(summaryRowEnd(tally));
  summary_->flush();
  allFiles_->flush();
}

void ClassicLists::complete(const RunEnd& end) {
  ListFile allFiles(*allFiles_, ClassicList::kAllFiles, config_, *texts_, &footerLines_);
  writeListEnd(allFiles);
  allFiles_->flush();
  if (newFiles_) {
    ListFile newFiles(*newFiles_, ClassicList::kNewFiles, config_, *texts_);
    writeListEnd(newFiles);
    newFiles_->flush();
  }
  ListFile summary(*summary_, ClassicList::kSummary, config_, *texts_);
  writeSummaryEnd(summary, end.totals);
  summary_->flush();
}

void ClassicLists::close() {
  // Closed in the order they were created; a failed close ends the run.
  allFiles_->close();
  if (newFiles_) newFiles_->close();
  summary_->close();
  directoryList_->close();
}

}  // namespace dorantek
