/*
 * Turns the stream of a listing run into a static web site with its search index. Entries gather
 * on the current page until it is full or its area ends; the page then goes to a helper, which
 * writes the HTML and collects the words. The stream's thread takes finished pages back oldest
 * first, so the search index gets them in file order. New files are kept aside, then sorted and
 * paged once the stream is over. The index page waits for the run's totals. Names of written files
 * are collected under a mutex and end up in the manifest, which decides what a later run removes.
 */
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
#include "outputs/sitepager.h"
#include "outputs/sitescript.h"
#include "outputs/textescape.h"
#include "platform/dospath.h"

namespace dorantek {

namespace {

constexpr std::string_view kFilesTableHead =
    "<table class=\"files\">\n<thead><tr><th scope=\"col\">Name</th>"
    "<th scope=\"col\" class=\"num\">Size</th><th scope=\"col\">Date</th>"
    "<th scope=\"col\">Description</th></tr></thead>\n<tbody>\n";

// Marked hidden, so a reader without JavaScript sees no input that does nothing; a script has to
// reveal it.
constexpr std::string_view kFilter =
    "<p class=\"filter\" id=\"filter\" data-what=\"files\" hidden><label "
    "for=\"filter-word\">Show only the files of this page with</label> "
    "<input type=\"search\" id=\"filter-word\"></p>\n";

constexpr std::string_view kAreaFilter =
    "<p class=\"filter\" id=\"filter\" data-what=\"areas\" hidden><label "
    "for=\"filter-word\">Show only the areas whose name has</label> "
    "<input type=\"search\" id=\"filter-word\"></p>\n";

// The two pagers of a page, above and below its list, told apart by their labels.
constexpr std::string_view kPagesAbove = "Pages";
constexpr std::string_view kPagesBelow = "Pages, at the end";

// A row of a file for the search index: its fields, tabs between them (the
// texts as UTF-8, control bytes as their glyphs, so no tab or line end).
void appendIndexRow(std::string& out, int area, std::uint64_t page, const Entry& entry,
                    std::string_view url, std::string_view base) {
  appendDecimal(out, area, 0);
  out.push_back('\t');
  appendUnsignedDecimal(out, page, 0);
  out.push_back('\t');
  appendUnsignedDecimal(out, entry.position, 0);
  out.push_back('\t');
  appendCp437AsUtf8(out, recordFileName(entry.record));
  out.push_back('\t');
  appendUnsignedDecimal(out, entry.kb, 0);
  out.push_back('\t');
  appendListDate(out, unpackStamp(entry.found->stamp));
  out.push_back('\t');
  // The tabs around this field are written even when it is empty, so a row has nine fields whether
  // or not the file is new or has a URL.
  if (entry.isNew) out.push_back('*');
  out.push_back('\t');
  if (!url.empty()) {
    // With the base "/d/1/", the URL "/d/1/A.ZIP" is stored as "=A.ZIP", and one that starts
    // otherwise is stored whole. An empty base is ruled out first because any URL starts with the
    // empty string.
    if (!base.empty() && url.starts_with(base)) {
      out.push_back('=');
      out.append(url.substr(base.size()));
    } else {
      out.append(url);
    }
  }
  out.push_back('\t');
  // Only the entry's own line goes into the row. Continuation lines reach the index as words
  // alone, added by makePage.
  appendCp437AsUtf8(out, entry.record.description);
}

// Writes nothing for an empty list. The tabindex lets the keyboard reach the block and scroll it
// where it is wider than the window.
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

// Plans the directory and the names that can be told before the run. Later pages and the numbered
// search files are not among them, since how many there are depends on the files still to be
// listed.
PlannedId planSite(Publication& publication, const std::string& directory, const AreaSet& areas) {
  // No file of the site's own is written through a link.
  const PlannedId made =
      publication.planDirectory(directory, "the directory of the site " + directory,
                                MadeDirectory{.ownName = [](std::string_view name) {
                                  return isSiteFileName(name) || name == kSiteManifest;
                                }});
  std::vector<std::string> names = {"index.html",
                                    siteNewPage(1),
                                    "search.html",
                                    "search.json",
                                    "site.css",
                                    "site.js",
                                    std::string(kSiteManifest)};
  for (int area = 1; area <= kMaxArea; ++area) {
    if (areas.isMarked(area)) names.push_back(siteAreaPage(area, 1));
  }
  for (const std::string& name : names) publication.planIn(made, name);
  return made;
}

// The callback holds a bare `this` and is called on the index's threads, so the site must stay
// where it is in memory and the index must end before the members that publish uses.
Site::Site(Publication& publication, PlannedId directory, FileSystem& fileSystem,
           SiteSettings settings)
    : publication_(publication),
      directory_(directory),
      fileSystem_(fileSystem),
      settings_(std::move(settings)),
      index_(std::make_unique<SearchIndex>(
          fileSystem_,
          [this](const std::string& name, std::string_view bytes) { publish(name, bytes); })) {}

Site::~Site() {
  // Their files are the run's until it completes or stops, whatever they threw.
  for (std::future<std::unique_ptr<Page>>& page : writing_) page.wait();
  // Its thread publishes through this site, and the counting tells it.
  counts_.reset();
  index_.reset();
}

// Newest first, and files of the same stamp in list order. Since order_ rises with each entry, no
// two files compare equal, and std::sort, which is not stable, still gives one fixed order.
bool Site::newer(const NewFile& a, const NewFile& b) {
  if (a.stamp != b.stamp) return a.stamp > b.stamp;
  return a.order < b.order;
}

void Site::publish(const std::string& name, std::string_view bytes) {
  OutputFile& file = publication_.openIn(directory_, name);
  file.write(bytes);
  file.close();
  noteMade(name);
}

// Called from the stream's thread and, through publish, from the index's threads, hence the lock.
// The order of made_ depends on their timing, so runEnds sorts a copy before using it.
void Site::noteMade(std::string name) {
  const std::lock_guard<std::mutex> lock(madeMutex_);
  made_.push_back(std::move(name));
}

// The entries past page.count are left over from an earlier use and are overwritten rather than
// erased, so a reused page need not build them again. Setting count to 0 is thus enough to empty a
// page; read entries by count, not by the vector's size.
void Site::add(Page& page, const Entry& entry) {
  if (page.entries.size() == page.count) page.entries.emplace_back();
  page.entries[page.count++] = entry;
}

// The future leaves the queue before get() is called. If get() throws, no spent future stays in
// writing_, where the destructor would call wait() on it, which is undefined for a future without
// a state.
void Site::waitForOldestPage() {
  std::future<std::unique_ptr<Page>> page = std::move(writing_.front());
  writing_.pop_front();
  sparePages_.push_back(page.get());  // a failed write stops the run here
  takeIndexPart(*sparePages_.back());
}

// Runs on the stream's thread alone, page after page in file order, as SearchIndex::take requires;
// a helper must not call it. What it resets makes the page ready for its next use.
void Site::takeIndexPart(Page& page) {
  index_->take(page.rows, page.rowCount, page.run);
  page.rows.clear();
  page.run.clear();
  page.rowCount = 0;
}

void Site::waitForPages() {
  while (!writing_.empty()) waitForOldestPage();
}

void Site::runBegins(const RunStart& start) {
  start_ = start;
  // The count runs ahead of the stream and gives the index the estimate it waits for before
  // cutting segments. The callback keeps a bare pointer to the index, which is why counts_ is
  // reset before index_ both in streamEnds and in the destructor.
  counts_ = std::make_unique<AreaCounts>();
  counts_->start(fileSystem_, settings_.helpers,
                 [index = index_.get()](std::uint64_t files) { index->setEstimate(files); });
  // title_ is kept as finished markup, which the pages append as it stands, so a title from the
  // settings is escaped here, once.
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

// `pageTitle` must already be markup, as it is not escaped here. The body and html elements opened
// here are closed by appendFoot, or by writeIndex itself for the index page.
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
  out.append("<header>\n<nav class=\"site\" aria-label=\"Site\"><a href=\"index.html\">")
      .append(title_)
      .append("</a> <a href=\"new.html\">New files</a></nav>\n");
  appendSearchBox(out);
  out.append("</header>\n");
}

// A plain GET form: the words typed arrive at search.html as the parameter q, so a search has a
// URL of its own.
void Site::appendSearchBox(std::string& out) const {
  out.append(
      "<form class=\"search\" id=\"search\" role=\"search\" action=\"search.html\" hidden>"
      "<label for=\"search-words\">Search the whole board</label> <input type=\"search\" "
      "id=\"search-words\" name=\"q\"> <button type=\"submit\">Search</button> "
      "<span id=\"search-note\"></span></form>\n");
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
  areaPages_.reset();
  // When the counting has no number for this area, areaPages_ stays empty, and the pages before
  // the last are made without a known total.
  if (const auto files = counts_->filesOf(area.number)) areaPages_ = pagesOf(*files);
  areaBase_.clear();
  if (!settings_.downloads.empty()) {
    // The URL of a file named "" in the area's directory, as its files are
    // looked up there.
    const std::string path = area.record.areaPath + "X";
    std::string_view directory;
    std::string_view name;
    splitDirectory(path, directory, name);
    if (auto base = settings_.downloads.urlFor(directory, "")) areaBase_ = std::move(*base);
  }
  // files_ counts the found files so far, so at this point it is the number the area's first file
  // will get: after 300 files, numbered 0 to 299, it is 300.
  index_->areaBegins(area.number, area.record.areaName, areaBase_, files_);
  // Needed for the first area; after that finishPage leaves a fresh page in place.
  if (!page_) page_ = std::make_unique<Page>();
  page_->count = 0;
  pending_.count = 0;
  rowOpen_ = false;
  newOpen_ = false;
}

void Site::entry(const Entry& entry) {
  ++order_;
  // A continuation joins the row above it, and the new file's description too if that row is one.
  // With no row open it falls through and waits in pending_ like a comment.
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
  // fileRow counts this entry and may step to a new page. The full page is then finished before
  // anything of this entry is added, so the comments waiting in pending_ move to the new page
  // along with their file.
  const std::uint64_t before = paging_.page();
  const std::uint64_t page = paging_.fileRow();
  if (page != before) finishPage(nullptr);
  // Must come before the pending comments are added, as they make the count nonzero, and before
  // files_ rises. If a lost entry opens the page after 200 found files, firstFile is 200, files_
  // stays 200, and the next found file gets number 200. makePage numbers found files by the same
  // rule.
  if (page_->count == 0) page_->firstFile = files_;
  if (entry.kind == EntryKind::kFile) ++files_;
  for (std::size_t i = 0; i < pending_.count; ++i) add(*page_, pending_.entries[i]);
  pending_.count = 0;
  add(*page_, entry);
  rowOpen_ = true;
  if (entry.kind == EntryKind::kFile && entry.isNew) {
    NewFile file;
    file.stamp = entry.found->stamp;
    file.order = order_;
    // An index and not a pointer, because areas_ may move its rows as it grows.
    file.area = areas_.size() - 1;
    file.page = page;
    file.position = entry.position;
    file.name = std::string(recordFileName(entry.record));
    file.kb = entry.kb;
    file.description.push_back(entry.record.description);
    // Worked out now, while area_ is still the file's own area. The URL is kept as markup, and
    // stays empty when the file has none, which makeNewPage tests for.
    if (const auto url = downloadUrlOf(settings_.downloads, area_.record.areaPath, entry)) {
      appendUtf8AsMarkup(file.href, *url);
    }
    newFiles_.push_back(std::move(file));
    newOpen_ = true;
  }
}

void Site::areaEnds(const AreaInfo& /*area*/, const AreaTally& tally) {
  // Comments after the last file have no file to wait for and go on the area's last page. An area
  // without files still gets a page, since finishPage is called either way.
  for (std::size_t i = 0; i < pending_.count; ++i) add(*page_, pending_.entries[i]);
  pending_.count = 0;
  AreaRow& row = areas_.back();
  row.files = tally.fileCount;
  row.kilobytes = tally.kbTotal;
  row.newFiles = tally.newCount;
  row.pages = paging_.page();
  index_->areaEnds(files_);
  finishPage(&tally);
}

// Closes the current page and has it made; `tally` is given just for an area's last page. What the
// page needs of its area is copied into it, because the stream may be in the next area while a
// helper still works on this one.
void Site::finishPage(const AreaTally* tally) {
  Page& page = *page_;
  page.area = areas_.back().number;
  page.areaName = areas_.back().name;
  page.areaPath = area_.record.areaPath;
  page.securityLevel = area_.record.securityLevel;
  page.areaBase = areaBase_;
  page.pages = areaPages_;
  // A full page is noticed only after fileRow has stepped on: when paging_ says 3, the page to
  // finish is 2. At the end of an area there was no such step, so the number stands.
  page.number = paging_.page() - (tally != nullptr ? 0 : 1);
  // A page without entries never had firstFile set by entry and may still hold the value of its
  // earlier use.
  if (page.count == 0) page.firstFile = files_;
  page.tally.reset();
  if (tally != nullptr) page.tally = *tally;
  noteMade(siteAreaPage(page.area, page.number));
  std::unique_ptr<Page> next;
  // Holds the stream back once kPagesWriting pages are under way, which bounds the memory they
  // take. The page waited for joins the spares, so the next lines can reuse it at once.
  if (writing_.size() >= kPagesWriting) waitForOldestPage();
  if (!sparePages_.empty()) {
    next = std::move(sparePages_.back());
    sparePages_.pop_back();
  } else {
    next = std::make_unique<Page>();
  }
  next->count = 0;
  // From here `next` is the page just closed and page_ the empty one that the stream fills.
  next.swap(page_);
  if (settings_.helpers == nullptr) {
    makePage(*next);
    takeIndexPart(*next);
    sparePages_.push_back(std::move(next));
    return;
  }
  // The task owns the page and gives it back through the future, so no other thread touches it
  // meanwhile. The lambda is mutable because it moves its captured page out.
  writing_.push_back(settings_.helpers->add([this, made = std::move(next)]() mutable {
    makePage(*made);
    return std::move(made);
  }));
}

// Runs on several helpers at once, so it changes nothing but the page it is given. The members it
// reads, such as title_, trailer_ and settings_, must not change while pages are being made.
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
  // The last page gives at least its own number as the total: page 4 with a counted total of 3, or
  // with none, says 4. Earlier pages have only the count made ahead, if there is one.
  const std::optional<std::uint64_t> pages =
      page.tally ? std::optional<std::uint64_t>(std::max(page.number, page.pages.value_or(0)))
                 : page.pages;
  std::string above;
  appendPager(above, page.number, pages, !page.tally, kPagesAbove, name);
  out.append(above).append(kFilter).append(kFilesTableHead);
  FileRows rows{true};
  std::string href;
  std::string row;
  std::uint32_t fileNumber = page.firstFile;
  bool indexed = false;  // the open row is a found file's, whose words are gathered
  page.words.clear();
  for (std::size_t i = 0; i < page.count; ++i) {
    const Entry& entry = page.entries[i];
    if (entry.kind == EntryKind::kContinuation && rows.open()) {
      rows.append(out, entry);
      if (indexed) page.words.text(entry.record.description);
      continue;
    }
    // A row is closed only when the next entry is no continuation of it, since until then more
    // description lines may follow.
    rows.close(out);
    href.clear();
    indexed = false;
    if (entry.kind == EntryKind::kFile) {
      const auto url = downloadUrlOf(settings_.downloads, page.areaPath, entry);
      // The page needs the URL escaped as markup, while the index row below takes it as it is, so
      // that it can be compared with areaBase.
      if (url) appendUtf8AsMarkup(href, *url);
      row.clear();
      appendIndexRow(row, number, page.number, entry, url ? std::string_view(*url) : "",
                     page.areaBase);
      page.words.file(fileNumber++, row);
      page.words.text(recordFileName(entry.record));
      page.words.text(entry.record.description);
      indexed = true;
    }
    rows.append(out, entry, href);
  }
  // The words are sorted here, on the helper, which leaves the stream's thread only the handing
  // over.
  page.words.finish(page.rows, page.rowCount, page.run);
  rows.close(out);
  out.append("</tbody>\n</table>\n");
  if (page.tally) {
    out.append("<p class=\"tally\">");
    appendUnsignedDecimal(out, page.tally->fileCount, 0);
    out.append(" file(s) for ");
    appendUnsignedDecimal(out, page.tally->kbTotal, 0);
    out.append("K.</p>\n");
  }
  std::string below;
  appendPager(below, page.number, pages, !page.tally, kPagesBelow, name);
  out.append(below).append("</section>\n</main>\n");
  appendFoot(out);
  OutputFile& file = publication_.openIn(directory_, name(page.number));
  file.write(out);
  file.close();
}

// May run on several helpers at once, each with its own `out`. It reads newFiles_ and areas_
// without a lock, so neither may change until the last of these pages is made.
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
  std::string above;
  appendPager(above, page, pages, false, kPagesAbove, siteNewPage);
  out.append(above).append(kFilter).append(kFilesTableHead);
  std::string href;
  // Pages count from 1: page 2 begins at index kSitePageFiles, and the last one stops at `count`.
  // With no new files both bounds are 0 and the loop is skipped.
  const std::uint64_t first = (page - 1) * kSitePageFiles;
  const std::uint64_t end = std::min(count, first + kSitePageFiles);
  for (std::uint64_t i = first; i < end; ++i) {
    const NewFile& file = newFiles_[i];
    const AreaRow& area = areas_[file.area];
    // Built even when the name leads to a download, because the area's name after the description
    // links to the row too.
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
  std::string below;
  appendPager(below, page, pages, false, kPagesBelow, siteNewPage);
  out.append("</tbody>\n</table>\n").append(below).append("</section>\n</main>\n");
  appendFoot(out);
  OutputFile& file = publication_.openIn(directory_, siteNewPage(page));
  file.write(out);
  file.close();
}

void Site::writeNewPages() {
  std::sort(newFiles_.begin(), newFiles_.end(), newer);
  const std::uint64_t count = newFiles_.size();
  // Rounds up: were kSitePageFiles 500, 501 files would make 2 pages. No files still make one
  // page, as the other pages link to new.html.
  const std::uint64_t pages = count == 0 ? 1 : (count + kSitePageFiles - 1) / kSitePageFiles;
  // Made on the helpers as the area pages are, at most kPagesWriting at a time.
  std::deque<std::future<void>> making;
  // If a get() below throws, tasks still running use this site and newFiles_, so leaving must wait
  // for them. The future that threw is still in the queue but no longer valid, hence the test
  // before wait().
  struct WaitForAll {
    std::deque<std::future<void>>& making;
    ~WaitForAll() {
      for (std::future<void>& page : making) {
        if (page.valid()) page.wait();
      }
    }
  } waitForAll{making};
  for (std::uint64_t page = 1; page <= pages; ++page) {
    noteMade(siteNewPage(page));
    if (settings_.helpers == nullptr) {
      makeNewPage(page, pages, out_);
      continue;
    }
    if (making.size() >= kPagesWriting) {
      making.front().get();  // a failed write stops the run here
      making.pop_front();
    }
    making.push_back(settings_.helpers->add([this, page, pages] {
      // Each task has its own buffer, since out_ is a single one and the stream's thread goes on
      // to use it.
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

// Needs the run's totals and footer lines and the finished rows of areas_, so it is made at the
// very end. It has its own header in place of the site line, which would only link back to this
// page.
void Site::writeIndex(const RunEnd& end) {
  out_.clear();
  appendHead(out_, title_);
  out_.append("<header>\n<h1>").append(title_).append("</h1>\n");
  appendSearchBox(out_);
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
  out_.append(kAreaFilter);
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
      // The first and the last pages, where new uploads go.
      out_.append(" <span class=\"pages\">");
      appendUnsignedDecimal(out_, row.pages, 0);
      out_.append(" pages, the last: <a href=\"")
          .append(siteAreaPage(row.number, row.pages))
          .append("\">page ");
      appendUnsignedDecimal(out_, row.pages, 0);
      out_.append("</a></span>");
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

void Site::writeSearchPage() {
  out_.clear();
  std::string pageTitle = "Search \u2013 ";
  pageTitle.append(title_);
  appendHead(out_, pageTitle);
  appendSiteLine(out_);
  out_.append(
      "<main>\n<section class=\"results\" id=\"results\">\n<h1>Search</h1>\n"
      "<p id=\"search-status\" role=\"status\">The search of the board needs JavaScript. "
      "Without it, <a href=\"index.html\">the index</a> leads to every area and "
      "<a href=\"new.html\">the new files</a>.</p>\n</section>\n</main>\n");
  appendFoot(out_);
  publish("search.html", out_);
}

void Site::streamEnds() {
  // Hands the last pages' words to the index, which must have them before its finish is called
  // below.
  waitForPages();
  std::vector<std::unique_ptr<Page>>().swap(sparePages_);
  page_.reset();
  // The index is written on its own thread meanwhile.
  index_->finish(files_);
  writeNewPages();
  writeSearchPage();
  publish("site.css", pageStyle());
  publish("site.js", siteScript());
  // The counting ahead tells the index; it is over (or is awaited) first.
  counts_.reset();
  // Rethrows a failure of the index's threads here, before runEnds can write the manifest.
  index_->wait();
  index_.reset();
}

void Site::runEnds(const RunEnd& end) {
  writeIndex(end);
  // What the last run made and this one did not goes once this run is
  // published; the manifest then lists this run's files.
  const std::vector<std::string> before = readSiteManifest(fileSystem_, settings_.directory);
  // Copied without the lock, as the index's threads that also add to made_ ended in streamEnds.
  // index.html is already in it, noted by writeIndex just above.
  std::vector<std::string> made = made_;
  std::sort(made.begin(), made.end());
  for (const std::string& name : before) {
    // Relies on the sort above. A name made again in this run is kept, and the others are only
    // marked for removal, so a run that stops before it is published leaves them in place.
    if (std::binary_search(made.begin(), made.end(), name)) continue;
    publication_.removeWhenPublished(directory_, name);
  }
  OutputFile& file = publication_.openIn(directory_, kSiteManifest);
  file.write(siteManifestText(made));
  file.close();
}

}  // namespace dorantek
