// The board as a static web site in a directory of its own: index.html (the
// title, the header text, the summary with each area linked, the totals, a
// link to the new files, the footer text), one page per listed area split into
// pages of at most 1,000 files (area-<N>.html, area-<N>-2.html, ...), the new
// files of every area newest first (new.html, new-2.html, ...), the search
// page (search.html) and the search index it reads (searchindex.h), one
// stylesheet (site.css) and the script of the filter and the search (site.js).
// Every page works without the script (the search box is shown only by it)
// and holds no external resource; every text of the board is escaped. Each
// page's pager says "Page K of N": an area's count of pages is counted ahead
// from its FILEAREA.<n>.
//
// The area pages are made and written behind: once a page's rows are known, its
// entries go to the helper pool, which makes the page and writes it while the
// next page's entries come in; at most kPagesWriting at a time, their buffers
// reused (a bounded write-behind queue).
//
// Memory: the entries of an area's page are held until it is complete (1,000
// files at most) and made, with those of the pages being made; the new files
// are held until the stream ends, sorted, and their pages made on the helpers
// in the same way.
//
// Every file, the search index's too, is a file of the site's directory in the
// publication, which publishes them once the run completes. The names the site
// made are kept in a manifest (sitemanifest.h); the pages and index files of an
// earlier run that this one no longer makes are removed once the run is
// published.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbsdata/areascan.h"
#include "outputs/downloadlinks.h"
#include "outputs/searchindex.h"
#include "outputs/sitepager.h"
#include "outputs/sitepaging.h"
#include "platform/platform.h"
#include "platform/taskpool.h"
#include "publish/publication.h"
#include "run/sink.h"

namespace dorantek {

struct SiteSettings {
  std::string directory;    // host path, where the manifest of the run before is read
  std::string title;        // the board's name from the command line; empty: "File list of DATE"
  DownloadLinks downloads;  // a file they map has its name link to its download URL
  TaskPool* helpers = nullptr;  // writes the pages; none: each is written at once
};

class Site final : public RunSink {
 public:
  // Writes the site into `directory`, a directory of `publication` (planSite),
  // reading the manifest of the run before through `fileSystem`.
  Site(Publication& publication, PlannedId directory, FileSystem& fileSystem,
       SiteSettings settings);
  // Waits for the pages still being written.
  ~Site() override;

  void runBegins(const RunStart& start) override;
  void areaBegins(const AreaInfo& area) override;
  void entry(const Entry& entry) override;
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override;
  // Writes the new files' pages, the stylesheet and the script: they need
  // nothing of the lists' end, so they are made while the lists are finished.
  void streamEnds() override;
  // Writes the index and the manifest, and has the stale pages removed.
  void runEnds(const RunEnd& end) override;

 private:
  struct AreaRow {
    int number = 0;
    std::string name;  // as markup
    std::uint64_t files = 0;
    std::uint64_t kilobytes = 0;
    std::uint64_t newFiles = 0;
    std::uint64_t pages = 1;
  };
  struct NewFile {
    DosStamp stamp = 0;
    std::uint64_t order = 0;  // place in the lists, for files of the same stamp
    std::size_t area = 0;     // index into areas_
    std::uint64_t page = 1;
    std::uint32_t position = 0;
    std::string name;  // CP437, without padding
    std::uint64_t kb = 0;
    std::vector<std::string> description;  // CP437, its first line and continuations
    std::string href;                      // its download link as markup; empty: none
  };
  static bool newer(const NewFile& a, const NewFile& b);

  static constexpr std::size_t kPagesWriting = 8;

  // An area's page as it is handed to a helper: its rows in order (comments and
  // blanks before the file they go with) and what its head and foot say.
  struct Page {
    int area = 0;          // the area's number
    std::string areaName;  // as markup
    std::string areaPath;  // the area's DOS path, for download links
    std::string areaBase;  // the URL the area's downloads begin with; empty: none
    int securityLevel = 0;
    std::uint64_t number = 1;
    std::optional<std::uint64_t> pages;  // the area's, when counted ahead
    std::uint32_t firstFile = 0;         // the number of its first found file in the index
    std::optional<AreaTally> tally;      // the area's, on its last page only
    std::vector<Entry> entries;          // the first `count` in use; their capacity reused
    std::size_t count = 0;
    std::string out;  // the page made
    // Its part of the search index: its found files' rows and words.
    SearchPageWords words;
    std::string rows;
    std::uint32_t rowCount = 0;
    std::string run;
  };

  // Writes a finished file of the site and notes its name; on any thread.
  void publish(const std::string& name, std::string_view bytes);
  void noteMade(std::string name);
  static void add(Page& page, const Entry& entry);
  // Hands page_ to the helpers (or makes it at once, without them) and starts
  // the next in the buffers of a page made before. `tally`: the area's, when
  // the page is its last.
  void finishPage(const AreaTally* tally);
  // Makes and writes `page`; on any thread.
  void makePage(Page& page) const;
  // Waits for the oldest page being made and takes its buffers back.
  void waitForOldestPage();
  void waitForPages();
  void appendHead(std::string& out, std::string_view pageTitle) const;
  void appendSiteLine(std::string& out) const;
  void appendSearchBox(std::string& out) const;
  void appendFoot(std::string& out) const;
  // Makes the new files' page `page` of `pages` in `out` and writes it; on
  // any thread.
  void makeNewPage(std::uint64_t page, std::uint64_t pages, std::string& out) const;
  void writeNewPages();
  void writeSearchPage();
  // Hands a page made back to the search index, in order.
  void takeIndexPart(Page& page);
  void writeIndex(const RunEnd& end);

  Publication& publication_;
  PlannedId directory_;
  FileSystem& fileSystem_;
  SiteSettings settings_;
  RunStart start_;
  std::string title_;    // as markup
  std::string trailer_;  // as markup
  std::vector<AreaRow> areas_;
  AreaInfo area_;
  SitePaging paging_;
  std::unique_ptr<Page> page_;  // the area's page whose rows come in
  Page pending_;                // comments and blanks that go with the next file
  bool rowOpen_ = false;        // the last row is a file's, which takes continuations
  std::uint64_t order_ = 0;
  bool newOpen_ = false;  // the last new file takes continuations
  std::vector<NewFile> newFiles_;
  std::uint32_t files_ = 0;  // found files so far, numbered for the index
  std::optional<std::uint64_t> areaPages_;
  std::string areaBase_;
  std::unique_ptr<SearchIndex> index_;
  std::unique_ptr<AreaCounts> counts_;  // the areas' files, counted ahead
  std::mutex madeMutex_;                // the index's thread publishes too
  std::vector<std::string> made_;
  std::string out_;                                         // scratch, reused
  std::deque<std::future<std::unique_ptr<Page>>> writing_;  // the pages being made
  std::vector<std::unique_ptr<Page>> sparePages_;
};

// Plans the site's directory `directory` (a host path), its fixed files (the
// search's page and table among them) and the first page of each area that
// `areas` marks; the further pages and the search index's numbered files are
// its own files, opened by name as they are made. No name the site writes
// (isSiteFileName) may be a link there. Returns the directory.
PlannedId planSite(Publication& publication, const std::string& directory, const AreaSet& areas);

}  // namespace dorantek
