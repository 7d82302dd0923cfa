#include "outputs/utf8lists.h"

#include <utility>

#include "core/cp437.h"
#include "core/stop.h"
#include "lists/areasection.h"
#include "lists/entryline.h"
#include "lists/listframe.h"

namespace dorantek {

void appendListTextAsUtf8(std::string& out, std::string_view cp437) {
  // Only a CR LF pair ends a line; every other control byte, a CR or LF of its
  // own included, is its glyph.
  for (;;) {
    const std::size_t lineEnd = cp437.find(kCrLf);
    appendCp437AsUtf8(out, cp437.substr(0, lineEnd), ControlBytes::kAsGlyphs);
    if (lineEnd == std::string_view::npos) return;
    out.append(kCrLf);
    cp437.remove_prefix(lineEnd + kCrLf.size());
  }
}

std::string_view listFileName(std::string_view dosPath) {
  const std::size_t slash = dosPath.find_last_of("\\/:");
  return slash == std::string_view::npos ? dosPath : dosPath.substr(slash + 1);
}

std::string utf8ListPath(std::string_view directory, std::string_view dosPath) {
  return joinHostPath(directory, listFileName(dosPath));
}

// A UTF-8 list as its frame is written: the sysop's texts as the classic list
// holds them, their control bytes kept (tabs, colour codes), the rest transcoded.
class Utf8Lists::Utf8List final : public FramedList {
 public:
  // `lines` are the sysop's text that the frame copies (the header for an
  // opening, the footer for an end) as the all-files list holds it.
  Utf8List(Utf8Lists& lists, OutputFile& list, ClassicList which,
           const std::vector<std::string>& lines)
      : lists_(lists), list_(list), which_(which), lines_(lines) {}

  void copySysopText(SysopText text) override {
    const ListConfig& config = *lists_.config_;
    const std::string& name = text == SysopText::kHeader ? config.headerName : config.footerName;
    lists_.writeText(list_, sysopLinesOf(which_, name, lines_));
  }
  void frameBytes(std::string_view cp437) override { lists_.write(list_, cp437); }

 private:
  Utf8Lists& lists_;
  OutputFile& list_;
  ClassicList which_;
  const std::vector<std::string>& lines_;
};

std::array<std::optional<PlannedId>, 4> planUtf8Lists(Publication& publication,
                                                      const std::string& directory,
                                                      const ListConfig& config) {
  // No output may be a file where the directory is to be.
  const PlannedId made =
      publication.planDirectory(directory, "the directory of the UTF-8 lists " + directory,
                                MadeDirectory{.checkedFirst = true});
  std::array<std::optional<PlannedId>, 4> files;
  for (const ListFile& list : config.lists()) {
    files[static_cast<std::size_t>(list.which)] = publication.planIn(made, listFileName(list.path));
  }
  return files;
}

Utf8Lists::Utf8Lists(Publication& publication, std::array<std::optional<PlannedId>, 4> files)
    : publication_(publication), files_(files) {}

Utf8Lists::~Utf8Lists() = default;

void Utf8Lists::write(OutputFile& list, std::string_view cp437) {
  encoded_.clear();
  appendListTextAsUtf8(encoded_, cp437);
  list.write(encoded_);
}

void Utf8Lists::writeText(OutputFile& list, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    // The sysop's own text keeps its control bytes (tabs, colour codes).
    encoded_.clear();
    appendCp437AsUtf8(encoded_, line, ControlBytes::kAsIs);
    encoded_.append(kCrLf);
    list.write(encoded_);
  }
}

void Utf8Lists::runBegins(const RunStart& start) {
  config_ = start.config;
  const ListConfig& config = *config_;
  const auto open = [&](ClassicList which) {
    return &publication_.open(*files_[static_cast<std::size_t>(which)]);
  };

  const auto today = [&] { return start.today; };
  allFiles_ = open(ClassicList::kAllFiles);
  Utf8List allFiles(*this, *allFiles_, ClassicList::kAllFiles, start.headerLines);
  writeListOpening(allFiles, config, today);
  if (config.newFilesOn) {
    newFiles_ = open(ClassicList::kNewFiles);
    Utf8List newFiles(*this, *newFiles_, ClassicList::kNewFiles, start.headerLines);
    writeListOpening(newFiles, config, today);
  }
  summary_ = open(ClassicList::kSummary);
  Utf8List summary(*this, *summary_, ClassicList::kSummary, start.headerLines);
  writeSummaryOpening(summary, start.today);
  directoryList_ = open(ClassicList::kDirectoryList);
}

void Utf8Lists::writeSectionPiece(std::string_view cp437) {
  encoded_.clear();
  if (heldCr_) {
    heldCr_ = false;
    if (!cp437.empty() && cp437.front() == '\n') {
      encoded_.append(kCrLf);
      cp437.remove_prefix(1);
    } else {
      appendListTextAsUtf8(encoded_, "\r");
    }
  }
  if (!cp437.empty() && cp437.back() == '\r') {
    heldCr_ = true;
    cp437.remove_suffix(1);
  }
  appendListTextAsUtf8(encoded_, cp437);
  allFiles_->write(encoded_);
}

void Utf8Lists::listWritten(ClassicList list, std::string_view bytes) {
  if (list == ClassicList::kAllFiles && inArea_ && !bytes.empty()) writeSectionPiece(bytes);
}

void Utf8Lists::areaBegins(const AreaInfo& area) {
  const AreaRecord& record = area.record;
  inArea_ = true;
  if (newFiles_) {
    write(*newFiles_, areaHeading(kNewFilesRuleWidth, record.areaName, record.securityLevel));
  }
  write(*summary_, summaryRowStart(record.areaName));
  line_.assign(record.areaPath).append(kCrLf);
  write(*directoryList_, line_);
}

void Utf8Lists::entry(const Entry& entry) {
  // Only new files and their continuations reach the new-files list.
  if (!newFiles_ || !entry.isNew) return;
  line_.clear();
  if (appendEntryLine(line_, entry)) write(*newFiles_, line_);
}

void Utf8Lists::areaEnds(const AreaInfo& /*area*/, const AreaTally& tally) {
  // The section ends with CR LF; a CR held back is a byte of its own.
  if (heldCr_) writeSectionPiece({});
  inArea_ = false;
  if (newFiles_) write(*newFiles_, areaFooter(tally.newCount, tally.newKbTotal));
  write(*summary_, summaryRowEnd(tally));
}

void Utf8Lists::runEnds(const RunEnd& end) {
  Utf8List allFiles(*this, *allFiles_, ClassicList::kAllFiles, end.footerLines);
  writeListEnd(allFiles);
  if (newFiles_) {
    Utf8List newFiles(*this, *newFiles_, ClassicList::kNewFiles, end.footerLines);
    writeListEnd(newFiles);
  }
  Utf8List summary(*this, *summary_, ClassicList::kSummary, end.footerLines);
  writeSummaryEnd(summary, end.totals);

  allFiles_->close();
  if (newFiles_) newFiles_->close();
  summary_->close();
  directoryList_->close();
}

}  // namespace dorantek
