#include "outputs/utf8lists.h"

#include <utility>

#include "core/cp437.h"
#include "core/stop.h"
#include "lists/areasection.h"
#include "lists/entryline.h"
#include "lists/listrun.h"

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

Utf8Lists::Utf8Lists(FileSystem& fileSystem, std::string directory)
    : fileSystem_(fileSystem), directory_(std::move(directory)) {}

Utf8Lists::~Utf8Lists() = default;

void Utf8Lists::write(StagedOutput& list, std::string_view cp437) {
  encoded_.clear();
  appendListTextAsUtf8(encoded_, cp437);
  list.write(encoded_);
}

void Utf8Lists::writeText(StagedOutput& list, const std::vector<std::string>& lines) {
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
  if (const int error = fileSystem_.makeHostDirectory(directory_); error != kNoError) {
    ioFailureStop(error, "create " + directory_);
  }

  std::vector<std::string> taken;
  const auto create = [&](const std::string& dosPath) {
    std::string path = utf8ListPath(directory_, dosPath);
    for (const std::string& other : taken) {
      if (other == path) ioFailureStop(kAccessDenied, "create " + path);
    }
    taken.push_back(path);
    return std::make_unique<StagedOutput>(fileSystem_, std::move(path), PathKind::kHost);
  };

  allFiles_ = create(config.allFilesPath);
  writeText(*allFiles_, start.headerLines);
  write(*allFiles_, compiledOnLine(start.today));
  if (config.newFilesOn) {
    write(*allFiles_, newFilesNote(config.newDays));
    newFiles_ = create(config.newFilesPath);
    // A header read from the standard input reaches the all-files list only: the
    // new-files list's copy finds the input at its end.
    if (!config.headerName.empty()) writeText(*newFiles_, start.headerLines);
    write(*newFiles_, compiledOnLine(start.today));
    write(*newFiles_, newFilesNote(config.newDays));
  }
  summary_ = create(config.summaryPath);
  write(*summary_, summaryTitle(start.today));
  write(*summary_, kSummaryHead);
  write(*summary_, kSummaryRule);
  directoryList_ = create(config.directoryListPath);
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
  const std::string trailer = std::string(kCrLf) + trailerLine() + std::string(kCrLf);
  writeText(*allFiles_, end.footerLines);
  write(*allFiles_, trailer);
  if (newFiles_) {
    if (!config_->footerName.empty()) writeText(*newFiles_, end.footerLines);
    write(*newFiles_, trailer);
  }
  write(*summary_, kSummaryRule);
  write(*summary_, totalsRow(end.totals));
  write(*summary_, trailerLine() + std::string(kCrLf));

  allFiles_->commit();
  if (newFiles_) newFiles_->commit();
  summary_->commit();
  directoryList_->commit();
}

}  // namespace dorantek
