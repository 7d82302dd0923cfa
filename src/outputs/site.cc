#include "outputs/site.h"

#include <algorithm>
#include <utility>

#include "core/datetext.h"
#include "core/stop.h"
#include "core/textutil.h"
#include "core/version.h"
#include "lists/listrun.h"
#include "outputs/filerows.h"
#include "outputs/pagestyle.h"
#include "outputs/sitemanifest.h"
#include "outputs/textescape.h"

namespace dorantek {

namespace {

constexpr std::string_view kFilesTableHead =
    "<table class=\"files\">\n<thead><tr><th scope=\"col\">Name</th>"
    "<th scope=\"col\" class=\"num\">Size</th><th scope=\"col\">Date</th>"
    "<th scope=\"col\">Description</th></tr></thead>\n<tbody>\n";

constexpr std::string_view kFilter =
    "<p class=\"filter\" id=\"filter\" hidden><label>Show only files with "
    "<input type=\"search\" id=\"filter-word\"></label></p>\n";

// The links between the pages of one list: the index, the previous page, the
// first page, those near page `page`, up to page `known`, and the next.
// `name(k)` is the name of page k.
template <typename Namer>
void appendNav(std::string& out, std::uint64_t page, std::uint64_t known, Namer name) {
  out.append("<nav class=\"pages\" aria-label=\"Pages\"><a href=\"index.html\">Index</a>");
  if (known > 1) {
    if (page > 1) {
      out.append(" <a rel=\"prev\" href=\"").append(name(page - 1)).append("\">Previous</a>");
    }
    constexpr std::uint64_t kNear = 5;
    const std::uint64_t from = page > kNear + 1 ? page - kNear : 1;
    const std::uint64_t to = std::min(known, page + kNear);
    const auto number = [&](std::uint64_t k) {
      if (k == page) {
        out.append(" <span aria-current=\"page\">");
        appendUnsignedDecimal(out, k, 0);
        out.append("</span>");
        return;
      }
      out.append(" <a href=\"").append(name(k)).append("\">");
      appendUnsignedDecimal(out, k, 0);
      out.append("</a>");
    };
    if (from > 1) {
      number(1);
      if (from > 2) out.append(" <span>\u2026</span>");
    }
    for (std::uint64_t k = from; k <= to; ++k) number(k);
    if (to < known) {
      if (to + 1 < known) out.append(" <span>\u2026</span>");
      number(known);
    }
    if (page < known) {
      out.append(" <a rel=\"next\" href=\"").append(name(page + 1)).append("\">Next</a>");
    }
  }
  out.append("</nav>\n");
}

void appendText(std::string& out, const std::vector<std::string>& lines, std::string_view cls) {
  if (lines.empty()) return;
  out.append("<pre class=\"").append(cls).append("\">");
  for (const std::string& line : lines) {
    appendCp437AsMarkup(out, line, ControlBytes::kAsIs);
    out.push_back('\n');
  }
  out.append("</pre>\n");
}

}  // namespace

PlannedId planSite(Publication& publication, const std::string& directory, const AreaSet& areas) {
  // No file of the site's own is written through a link.
  const PlannedId made =
      publication.planDirectory(directory, "the directory of the site " + directory,
                                MadeDirectory{.ownName = [](std::string_view name) {
                                  return isSiteFileName(name) || name == kSiteManifest;
                                }});
  std::vector<std::string> names = {"index.html", siteNewPage(1), "site.css", "site.js",
                                    std::string(kSiteManifest)};
  for (int area = 1; area <= kMaxArea; ++area) {
    if (areas.isMarked(area)) names.push_back(siteAreaPage(area, 1));
  }
  for (const std::string& name : names) publication.planIn(made, name);
  return made;
}

Site::Site(Publication& publication, PlannedId directory, FileSystem& fileSystem,
           SiteSettings settings)
    : publication_(publication),
      directory_(directory),
      fileSystem_(fileSystem),
      settings_(std::move(settings)) {}

Site::~Site() {
  // Their files are the run's until it completes or stops, whatever they threw.
  for (std::future<std::unique_ptr<Page>>& page : writing_) page.wait();
}

bool Site::newer(const NewFile& a, const NewFile& b) {
  if (a.stamp != b.stamp) return a.stamp > b.stamp;
  return a.order < b.order;
}

void Site::publish(const std::string& name, std::string_view bytes) {
  OutputFile& file = publication_.openIn(directory_, name);
  file.write(bytes);
  file.close();
  made_.push_back(name);
}

void Site::add(Page& page, const Entry& entry) {
  if (page.entries.size() == page.count) page.entries.emplace_back();
  page.entries[page.count++] = entry;
}

void Site::waitForOldestPage() {
  std::future<std::unique_ptr<Page>> page = std::move(writing_.front());
  writing_.pop_front();
  sparePages_.push_back(page.get());  // a failed write stops the run here
}

void Site::waitForPages() {
  while (!writing_.empty()) waitForOldestPage();
}

void Site::runBegins(const RunStart& start) {
  start_ = start;
  if (settings_.title.empty()) {
    title_ = "File list of ";
    appendListDate(title_, start.today);
  } else {
    appendArgumentAsMarkup(title_, settings_.title);
  }
  const std::string trailer = trailerLine();
  appendCp437AsMarkup(trailer_, std::string_view(trailer).substr(trailer.find_first_not_of(' ')),
                      ControlBytes::kAsIs);
}

void Site::appendHead(std::string& out, std::string_view pageTitle) const {
  out.append(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"generator\" content=\"dorantek ");
  out.append(kClassicVersion)
      .append("\">\n<title>")
      .append(pageTitle)
      .append("</title>\n<link rel=\"stylesheet\" href=\"site.css\">\n</head>\n<body>\n");
}

void Site::appendSiteLine(std::string& out) const {
  out.append("<header>\n<p class=\"site\"><a href=\"index.html\">")
      .append(title_)
      .append("</a></p>\n</header>\n");
}

void Site::appendFoot(std::string& out) const {
  out.append("<footer>\n<p class=\"trailer\">")
      .append(trailer_)
      .append("</p>\n</footer>\n<script src=\"site.js\"></script>\n</body>\n</html>\n");
}

void Site::areaBegins(const AreaInfo& area) {
  area_ = area;
  AreaRow row;
  row.number = area.number;
  appendCp437AsMarkup(row.name, area.record.areaName);
  areas_.push_back(std::move(row));
  paging_.areaBegins();
  if (!page_) page_ = std::make_unique<Page>();
  page_->count = 0;
  pending_.count = 0;
  rowOpen_ = false;
  newOpen_ = false;
}

void Site::entry(const Entry& entry) {
  ++order_;
  if (entry.kind == EntryKind::kContinuation && rowOpen_) {
    add(*page_, entry);
    if (newOpen_) newFiles_.back().description.push_back(entry.record.description);
    return;
  }
  rowOpen_ = false;
  newOpen_ = false;
  if (entry.kind != EntryKind::kFile && entry.kind != EntryKind::kLost) {
    // Comments and blanks stand on the page of the file after them.
    add(pending_, entry);
    return;
  }
  const std::uint64_t before = paging_.page();
  const std::uint64_t page = paging_.fileRow();
  if (page != before) finishPage(nullptr);
  for (std::size_t i = 0; i < pending_.count; ++i) add(*page_, pending_.entries[i]);
  pending_.count = 0;
  add(*page_, entry);
  rowOpen_ = true;
  if (entry.kind == EntryKind::kFile && entry.isNew) {
    NewFile file;
    file.stamp = entry.found->stamp;
    file.order = order_;
    file.area = areas_.size() - 1;
    file.page = page;
    file.position = entry.position;
    file.name = std::string(recordFileName(entry.record));
    file.kb = entry.kb;
    file.description.push_back(entry.record.description);
    if (const auto url = downloadUrlOf(settings_.downloads, area_.record.areaPath, entry)) {
      appendUtf8AsMarkup(file.href, *url);
    }
    newFiles_.push_back(std::move(file));
    newOpen_ = true;
  }
}

void Site::areaEnds(const AreaInfo& /*area*/, const AreaTally& tally) {
  for (std::size_t i = 0; i < pending_.count; ++i) add(*page_, pending_.entries[i]);
  pending_.count = 0;
  AreaRow& row = areas_.back();
  row.files = tally.fileCount;
  row.kilobytes = tally.kbTotal;
  row.newFiles = tally.newCount;
  row.pages = paging_.page();
  finishPage(&tally);
}

void Site::finishPage(const AreaTally* tally) {
  Page& page = *page_;
  page.area = areas_.back().number;
  page.areaName = areas_.back().name;
  page.areaPath = area_.record.areaPath;
  page.securityLevel = area_.record.securityLevel;
  page.number = paging_.page() - (tally != nullptr ? 0 : 1);
  page.tally.reset();
  if (tally != nullptr) page.tally = *tally;
  made_.push_back(siteAreaPage(page.area, page.number));
  std::unique_ptr<Page> next;
  if (writing_.size() >= kPagesWriting) waitForOldestPage();
  if (!sparePages_.empty()) {
    next = std::move(sparePages_.back());
    sparePages_.pop_back();
  } else {
    next = std::make_unique<Page>();
  }
  next->count = 0;
  next.swap(page_);
  if (settings_.helpers == nullptr) {
    makePage(*next);
    sparePages_.push_back(std::move(next));
    return;
  }
  writing_.push_back(settings_.helpers->add([this, made = std::move(next)]() mutable {
    makePage(*made);
    return std::move(made);
  }));
}

void Site::makePage(Page& page) const {
  const int number = page.area;
  const auto name = [number](std::uint64_t k) { return siteAreaPage(number, k); };
  std::string pageTitle = page.areaName;
  if (page.number > 1) {
    pageTitle.append(" (page ");
    appendUnsignedDecimal(pageTitle, page.number, 0);
    pageTitle.push_back(')');
  }
  pageTitle.append(" \u2013 ").append(title_);
  std::string& out = page.out;
  out.clear();
  appendHead(out, pageTitle);
  appendSiteLine(out);
  out.append("<main>\n<section class=\"area\" id=\"area-");
  appendDecimal(out, number, 0);
  out.append("\">\n<h1>").append(page.areaName).append("</h1>\n<p class=\"level\">Security level ");
  appendDecimal(out, page.securityLevel, 0);
  out.append("</p>\n");
  std::string nav;
  appendNav(nav, page.number, page.tally ? page.number : page.number + 1, name);
  out.append(nav).append(kFilter).append(kFilesTableHead);
  FileRows rows{true};
  std::string href;
  for (std::size_t i = 0; i < page.count; ++i) {
    const Entry& entry = page.entries[i];
    if (entry.kind == EntryKind::kContinuation && rows.open()) {
      rows.append(out, entry);
      continue;
    }
    rows.close(out);
    href.clear();
    if (entry.kind == EntryKind::kFile) {
      if (const auto url = downloadUrlOf(settings_.downloads, page.areaPath, entry)) {
        appendUtf8AsMarkup(href, *url);
      }
    }
    rows.append(out, entry, href);
  }
  rows.close(out);
  out.append("</tbody>\n</table>\n");
  if (page.tally) {
    out.append("<p class=\"tally\">");
    appendUnsignedDecimal(out, page.tally->fileCount, 0);
    out.append(" file(s) for ");
    appendUnsignedDecimal(out, page.tally->kbTotal, 0);
    out.append("K.</p>\n");
  }
  out.append(nav).append("</section>\n</main>\n");
  appendFoot(out);
  OutputFile& file = publication_.openIn(directory_, name(page.number));
  file.write(out);
  file.close();
}

void Site::makeNewPage(std::uint64_t page, std::uint64_t pages, std::string& out) const {
  const std::uint64_t count = newFiles_.size();
  std::string pageTitle = "New files";
  if (page > 1) {
    pageTitle.append(" (page ");
    appendUnsignedDecimal(pageTitle, page, 0);
    pageTitle.push_back(')');
  }
  pageTitle.append(" \u2013 ").append(title_);
  out.clear();
  appendHead(out, pageTitle);
  appendSiteLine(out);
  out.append("<main>\n<section class=\"area\" id=\"new\">\n<h1>New files</h1>\n");
  if (start_.config->newFilesOn) {
    out.append("<p class=\"level\">Files less than ");
    appendDecimal(out, start_.config->newDays, 0);
    out.append(" days old, newest first.</p>\n");
  }
  std::string nav;
  appendNav(nav, page, pages, siteNewPage);
  out.append(nav).append(kFilter).append(kFilesTableHead);
  std::string href;
  const std::uint64_t first = (page - 1) * kSitePageFiles;
  const std::uint64_t end = std::min(count, first + kSitePageFiles);
  for (std::uint64_t i = first; i < end; ++i) {
    const NewFile& file = newFiles_[i];
    const AreaRow& area = areas_[file.area];
    href = siteAreaPage(area.number, file.page);
    href.push_back('#');
    appendFileAnchor(href, file.position);
    FileCells cells;
    cells.name = file.name;
    cells.kb = file.kb;
    cells.date = unpackStamp(file.stamp);
    cells.isNew = true;
    // The name leads to the file itself where it can be downloaded, else to
    // its row on its area's page.
    cells.href = file.href.empty() ? std::string_view(href) : std::string_view(file.href);
    appendFileRowStart(out, cells);
    for (std::size_t line = 0; line < file.description.size(); ++line) {
      if (line != 0) out.append("<br>");
      appendCp437AsMarkup(out, file.description[line]);
    }
    out.append(" <span class=\"in\">(in <a href=\"");
    out.append(href).append("\">").append(area.name);
    out.append("</a>)</span></td></tr>\n");
  }
  if (count == 0) out.append("<tr class=\"comment\"><td colspan=\"4\">No new files.</td></tr>\n");
  out.append("</tbody>\n</table>\n").append(nav).append("</section>\n</main>\n");
  appendFoot(out);
  OutputFile& file = publication_.openIn(directory_, siteNewPage(page));
  file.write(out);
  file.close();
}

void Site::writeNewPages() {
  std::sort(newFiles_.begin(), newFiles_.end(), newer);
  const std::uint64_t count = newFiles_.size();
  const std::uint64_t pages = count == 0 ? 1 : (count + kSitePageFiles - 1) / kSitePageFiles;
  // Made on the helpers as the area pages are, at most kPagesWriting at a time.
  std::deque<std::future<void>> making;
  struct WaitForAll {
    std::deque<std::future<void>>& making;
    ~WaitForAll() {
      for (std::future<void>& page : making) {
        if (page.valid()) page.wait();
      }
    }
  } waitForAll{making};
  for (std::uint64_t page = 1; page <= pages; ++page) {
    made_.push_back(siteNewPage(page));
    if (settings_.helpers == nullptr) {
      makeNewPage(page, pages, out_);
      continue;
    }
    if (making.size() >= kPagesWriting) {
      making.front().get();  // a failed write stops the run here
      making.pop_front();
    }
    making.push_back(settings_.helpers->add([this, page, pages] {
      std::string out;
      makeNewPage(page, pages, out);
    }));
  }
  while (!making.empty()) {
    making.front().get();
    making.pop_front();
  }
  // Their memory goes back before the index is made.
  std::vector<NewFile>().swap(newFiles_);
}

void Site::writeIndex(const RunEnd& end) {
  out_.clear();
  appendHead(out_, title_);
  out_.append("<header>\n<h1>").append(title_).append("</h1>\n");
  appendText(out_, start_.headerLines, "board-header");
  std::string date;
  appendListDate(date, start_.today);
  out_.append("<p class=\"compiled\">List compiled on <time datetime=\"");
  appendIsoDate(out_, start_.today);
  out_.append("\">").append(date).append("</time>.");
  if (start_.config->newFilesOn) {
    out_.append(" Files marked with a <span class=\"mark\">*</span> are less than ");
    appendDecimal(out_, start_.config->newDays, 0);
    out_.append(" days old.");
  }
  out_.append(
      "</p>\n</header>\n<main>\n<p class=\"new-link\"><a href=\"new.html\">New files</a> (");
  appendUnsignedDecimal(out_, end.totals.newFiles, 0);
  out_.append(")</p>\n<section class=\"area\" id=\"summary\">\n<h2>Summary</h2>\n");
  out_.append(kFilter);
  out_.append(
      "<table class=\"summary\">\n<thead><tr><th scope=\"col\">Directory name</th>"
      "<th scope=\"col\" class=\"num\">Files</th><th scope=\"col\" class=\"num\">Size</th>"
      "<th scope=\"col\" class=\"num\">New</th></tr></thead>\n<tbody>\n");
  for (const AreaRow& row : areas_) {
    out_.append("<tr class=\"file\"><td><a href=\"")
        .append(siteAreaPage(row.number, 1))
        .append("\">")
        .append(row.name)
        .append("</a>");
    if (row.pages > 1) {
      out_.append(" <span class=\"pages\">pages");
      for (std::uint64_t k = 1; k <= row.pages; ++k) {
        out_.append(" <a href=\"").append(siteAreaPage(row.number, k)).append("\">");
        appendUnsignedDecimal(out_, k, 0);
        out_.append("</a>");
      }
      out_.append("</span>");
    }
    out_.append("</td><td class=\"num\">");
    appendUnsignedDecimal(out_, row.files, 0);
    out_.append("</td><td class=\"num\">");
    appendUnsignedDecimal(out_, row.kilobytes, 0);
    out_.append("k</td><td class=\"num\">");
    appendUnsignedDecimal(out_, row.newFiles, 0);
    out_.append("</td></tr>\n");
  }
  out_.append("</tbody>\n<tfoot><tr><th scope=\"row\">Totals</th><td class=\"num\">");
  appendUnsignedDecimal(out_, end.totals.totalFiles, 0);
  out_.append("</td><td class=\"num\">");
  appendUnsignedDecimal(out_, end.totals.totalKB, 0);
  out_.append("k</td><td class=\"num\">");
  appendUnsignedDecimal(out_, end.totals.newFiles, 0);
  out_.append("</td></tr></tfoot>\n</table>\n</section>\n</main>\n<footer>\n");
  appendText(out_, end.footerLines, "board-footer");
  out_.append("<p class=\"trailer\">").append(trailer_).append("</p>\n</footer>\n");
  out_.append("<script src=\"site.js\"></script>\n</body>\n</html>\n");
  publish("index.html", out_);
}

void Site::streamEnds() {
  waitForPages();
  std::vector<std::unique_ptr<Page>>().swap(sparePages_);
  page_.reset();
  writeNewPages();
  publish("site.css", pageStyle());
  publish("site.js", filterScript());
}

void Site::runEnds(const RunEnd& end) {
  writeIndex(end);
  // What the last run made and this one did not goes once this run is
  // published; the manifest then lists this run's files.
  const std::vector<std::string> before = readSiteManifest(fileSystem_, settings_.directory);
  std::vector<std::string> made = made_;
  std::sort(made.begin(), made.end());
  for (const std::string& name : before) {
    if (std::binary_search(made.begin(), made.end(), name)) continue;
    publication_.removeWhenPublished(directory_, name);
  }
  OutputFile& file = publication_.openIn(directory_, kSiteManifest);
  file.write(siteManifestText(made));
  file.close();
}

}  // namespace dorantek
