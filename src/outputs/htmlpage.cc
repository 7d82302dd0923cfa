/*
 * Turns the calls of a run into page markup: those for areas and entries build their piece in out_
 * and pass it to writeSections, which sends it to the page or to a scratch file. runBegins makes
 * that choice once, and whether sections_ is set carries it to the later calls. areaBegins adds a
 * summary row and areaEnds completes the last one, so the two must come in pairs. runEnds turns
 * the rows into the summary table and closes the page.
 */
#include "outputs/htmlpage.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/datetext.h"
#include "core/stop.h"
#include "core/textutil.h"
#include "core/version.h"
#include "lists/listframe.h"
#include "outputs/pagestyle.h"
#include "outputs/textescape.h"

namespace dorantek {

namespace {

// Gives both the id of an area's section and the target of its summary link, so the two match:
// area 12 is "area-12" in each.
void appendAreaId(std::string& out, int number) {
  out.append("area-");
  appendDecimal(out, number, 0);
}

void appendText(std::string& out, const std::vector<std::string>& lines, std::string_view cls) {
  if (lines.empty()) return;
  out.append("<pre class=\"").append(cls).append(" ").append(textWidthClass(lines));
  out.append("\" tabindex=\"0\">");
  for (const std::string& line : lines) {
    appendCp437AsMarkup(out, line, ControlBytes::kAsIs);
    out.push_back('\n');
  }
  out.append("</pre>\n");
}

}  // namespace

HtmlPage::HtmlPage(Publication& publication, PlannedId page, FileSystem& fileSystem,
                   int areasAtMost, DownloadLinks downloads, std::string title)
    : publication_(publication),
      file_(page),
      fileSystem_(fileSystem),
      areasAtMost_(areasAtMost),
      downloads_(std::move(downloads)),
      title_(std::move(title)) {}

HtmlPage::~HtmlPage() = default;

void HtmlPage::writeSections(std::string_view bytes) {
  if (!sections_) {
    page_->write(bytes);
    return;
  }
  if (const int error = sections_->write(bytes.data(), bytes.size()); error != kNoError) {
    ioFailureStop(error, "write scratch file");
  }
  // Counted only after a good write, because runEnds copies exactly this many bytes back.
  sectionsSize_ += bytes.size();
}

std::size_t HtmlPage::summaryRoom(int areas) {
  // A row: its markup (83 bytes), an area number of three digits, a name of up
  // to 41 bytes each escaped as "&quot;" at most, and two counts of 20 digits;
  // the table's head, its foot with two counts and the filter field around them
  // (447). A summary that does not fit all the same is written the other way.
  constexpr std::size_t kRow = 100 + 3 + 41 * 6 + 2 * 20;
  constexpr std::size_t kAround = 512;
  // A row takes 100 + 3 + 246 + 40 = 389 bytes, so two areas make 512 + 2 * 389 = 1290; a negative
  // count is taken as zero.
  return kAround + static_cast<std::size_t>(std::max(areas, 0)) * kRow;
}

// Called at the start of the run when the page is written in place and at its end otherwise, hence
// the kept start_. It leaves the summary section open; appendSummary closes it.
void HtmlPage::appendHead(std::string& out) const {
  std::string date;
  appendListDate(date, start_.today);
  out.append(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"generator\" content=\"dorantek ");
  out.append(kClassicVersion).append("\">\n<title>");
  if (title_.empty()) {
    out.append("File list of ").append(date);
  } else {
    appendArgumentAsMarkup(out, title_);
  }
  out.append("</title>\n<style>").append(pageStyle()).append("</style>\n</head>\n<body>\n");
  out.append("<header>\n");
  if (!title_.empty()) {
    out.append("<h1>");
    appendArgumentAsMarkup(out, title_);
    out.append("</h1>\n");
  }
  appendText(out, start_.headerLines, "board-header");
  out.append("<p class=\"compiled\">List compiled on <time datetime=\"");
  appendIsoDate(out, start_.today);
  out.append("\">").append(date).append("</time>.");
  // With a scratch file in use this is read at the run's end, so what config points to must still
  // exist then.
  if (start_.config->newFilesOn) {
    out.append(" Files marked with a <span class=\"mark\">*</span> are less than ");
    appendDecimal(out, start_.config->newDays, 0);
    out.append(" days old.");
  }
  out.append("</p>\n</header>\n<main>\n<section id=\"summary\">\n<h2>Summary</h2>\n");
}

void HtmlPage::appendSummary(std::string& out, const RunEnd& end) const {
  out.append(
      "<table class=\"summary\">\n<thead><tr><th scope=\"col\">Directory name</th>"
      "<th scope=\"col\" class=\"num\">Files</th><th scope=\"col\" class=\"num\">Size</th>"
      "</tr></thead>\n<tbody>\n");
  for (const SummaryRow& row : summary_) {
    out.append("<tr><td><a href=\"#");
    appendAreaId(out, row.number);
    // The name was already escaped in areaBegins; a second pass would show the escapes themselves.
    out.append("\">").append(row.name).append("</a></td><td class=\"num\">");
    appendUnsignedDecimal(out, row.files, 0);
    out.append("</td><td class=\"num\">");
    appendUnsignedDecimal(out, row.kilobytes, 0);
    out.append("k</td></tr>\n");
  }
  out.append("</tbody>\n<tfoot><tr><th scope=\"row\">Totals</th><td class=\"num\">");
  appendUnsignedDecimal(out, end.totals.totalFiles, 0);
  out.append("</td><td class=\"num\">");
  appendUnsignedDecimal(out, end.totals.totalKB, 0);
  out.append("k</td></tr></tfoot>\n</table>\n</section>\n");
  out.append(
      "<p class=\"filter\" id=\"filter\" data-what=\"files\" hidden><label "
      "for=\"filter-word\">Show only files with</label> <input type=\"search\" "
      "id=\"filter-word\"></p>\n");
}

void HtmlPage::runBegins(const RunStart& start) {
  start_ = start;
  page_ = &publication_.open(file_);
  if (!publication_.takesWritesAt(file_)) {
    sections_ = fileSystem_.createScratch();
    if (!sections_) ioFailureStop(kWriteError, "create scratch file");
    return;
  }
  // The page's head, then room for the summary, which is known only at the end:
  // blanks, which the summary overwrites, the rest standing between the elements.
  out_.clear();
  appendHead(out_);
  // The head is the first thing written to the page, so its length is also the file offset that
  // writeAt needs.
  summaryAt_ = out_.size();
  summaryRoom_ = summaryRoom(areasAtMost_);
  // The room's last byte is a line end that the summary must leave in place: 1290 bytes are 1289
  // blanks and the newline.
  out_.append(summaryRoom_ - 1, ' ').push_back('\n');
  page_->write(out_);
}

void HtmlPage::areaBegins(const AreaInfo& area) {
  // entry is not told its area, and the download links need the path.
  areaPath_ = area.record.areaPath;
  SummaryRow row;
  row.number = area.number;
  appendCp437AsMarkup(row.name, area.record.areaName);
  out_.clear();
  out_.append("<section class=\"area\" id=\"");
  appendAreaId(out_, area.number);
  out_.append("\">\n<h2>").append(row.name).append("</h2>\n<p class=\"level\">Security level ");
  appendDecimal(out_, area.record.securityLevel, 0);
  out_.append(
      "</p>\n<table class=\"files\">\n<thead><tr><th scope=\"col\">Name</th>"
      "<th scope=\"col\" class=\"num\">Size</th><th scope=\"col\">Date</th>"
      "<th scope=\"col\">Description</th></tr></thead>\n<tbody>\n");
  writeSections(out_);
  summary_.push_back(std::move(row));
}

void HtmlPage::entry(const Entry& entry) {
  prefetchText(entry.record.description);
  out_.clear();
  href_.clear();
  // href_ stays empty for entries other than files found on disk and for files without a download
  // URL.
  if (entry.kind == EntryKind::kFile) {
    if (const auto url = downloadUrlOf(downloads_, areaPath_, entry)) {
      appendUtf8AsMarkup(href_, *url);
    }
  }
  rows_.append(out_, entry, href_);
  writeSections(out_);
}

void HtmlPage::areaEnds(const AreaInfo& /*area*/, const AreaTally& tally) {
  SummaryRow& row = summary_.back();
  row.files = tally.fileCount;
  row.kilobytes = tally.kbTotal;
  out_.clear();
  // Whatever rows_ still has to append belongs inside the table body, so this comes before the
  // markup that ends it.
  rows_.close(out_);
  out_.append("</tbody>\n</table>\n<p class=\"tally\">");
  appendUnsignedDecimal(out_, tally.fileCount, 0);
  out_.append(" file(s) for ");
  appendUnsignedDecimal(out_, tally.kbTotal, 0);
  out_.append("K.</p>\n</section>\n");
  writeSections(out_);
}

void HtmlPage::runEnds(const RunEnd& end) {
  out_.clear();
  out_.append("</main>\n<footer>\n");
  appendText(out_, end.footerLines, "board-footer");
  out_.append("<p class=\"trailer\">");
  // Kept in a variable because the view below points into it. The line must hold a character other
  // than a blank: with none, substr would get npos and throw.
  const std::string trailer = trailerLine();
  appendCp437AsMarkup(out_, std::string_view(trailer).substr(trailer.find_first_not_of(' ')),
                      ControlBytes::kAsIs);
  out_.append("</p>\n</footer>\n<script>")
      .append(filterScript())
      .append("</script>\n</body>\n</html>\n");
  writeSections(out_);

  std::string summary;
  appendSummary(summary, end);
  if (!sections_) {
    // The room holds any summary the board's areas can make. What the summary
    // leaves of it (blanks up to a line end) becomes a comment, so that no
    // line ends in blanks.
    constexpr std::string_view kOpen = "<!--";
    constexpr std::string_view kClose = "-->";
    std::string placed = summary;
    if (placed.size() + kOpen.size() + kClose.size() < summaryRoom_) {
      // In a room of 1290 a summary of 900 bytes gets 1290 - 1 - 900 - 4 - 3 = 382 blanks, which
      // makes 1289 bytes and keeps the line end. When fewer than seven bytes are left before it,
      // no comment fits and the blanks stay.
      const std::size_t blanks = summaryRoom_ - 1 - placed.size() - kOpen.size() - kClose.size();
      placed.append(kOpen).append(blanks, ' ').append(kClose);
    }
    // A summary as long as the room would overwrite the line end and a longer one the sections, so
    // either stops the run as a failed write does.
    if (placed.size() >= summaryRoom_ || !page_->writeAt(summaryAt_, placed)) {
      ioFailureStop(page_->named(), kWriteError, "write " + page_->name());
    }
    page_->close();
    return;
  }
  out_.clear();
  appendHead(out_);
  out_.append(summary);
  page_->write(out_);
  bool readFailed = false;
  const int error = copyScratchRange(*sections_, 0, sectionsSize_, page_->file(), readFailed);
  if (error != kNoError) {
    // readFailed tells which side of the copy failed, so that the message names the scratch file
    // or the page.
    if (readFailed) ioFailureStop(error, "read scratch file");
    ioFailureStop(page_->named(), error, "write " + page_->name());
  }
  sections_.reset();
  page_->close();
}

}  // namespace dorantek
