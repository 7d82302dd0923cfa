// The board as a static web site in a directory of its own: index.html (the
// title, the header text, the summary with each area linked, the totals, a
// link to the new files, the footer text), one page per listed area split into
// pages of at most 1,000 files (area-<N>.html, area-<N>-2.html, ...), the new
// files of every area newest first (new.html, new-2.html, ...), one stylesheet
// (site.css) and the filter script (site.js). Every page works without the
// script and holds no external resource; every text of the board is escaped.
//
// Memory: an area's page is held until it is complete (1,000 files at most)
// and then written; the new files are held until the end, sorted and written.
//
// The pages are written behind: a finished page goes to the helper pool to be
// written out while the next is made, at most kPagesWriting at a time, their
// buffers reused (a bounded write-behind queue).
//
// Every file is written under its temporary name and renamed through the file
// system given, which holds the renames until the run completes. The names the
// site made are kept in a manifest (sitemanifest.h); the pages of an earlier
// run that this one no longer makes are removed when the run completes too.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "outputs/downloadlinks.h"
#include "outputs/filerows.h"
#include "outputs/sitepaging.h"
#include "platform/platform.h"
#include "platform/taskpool.h"
#include "run/sink.h"

namespace dorantek {

struct SiteSettings {
  std::string directory;  // host path, made when missing
  std::string title;      // the board's name from the command line; empty: "File list of DATE"
  // Removes a host file once the run has completed (not at all when it stops).
  std::function<void(const std::string&)> removeWhenPublished;
  DownloadLinks downloads;      // a file they map has its name link to its download URL
  TaskPool* helpers = nullptr;  // writes the pages; none: each is written at once
};

class Site final : public RunSink {
 public:
  Site(FileSystem& fileSystem, SiteSettings settings);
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

  std::string path(const std::string& name) const;
  // Writes a finished file of the site (`parts` in turn) and notes its name.
  void publish(const std::string& name, std::initializer_list<std::string_view> parts);
  // Hands the page `head`, body_ and `tail` to the helpers to be written under
  // `name`; body_ is then an empty buffer of a page written before.
  void publishBehind(const std::string& name, std::string head, std::string tail);
  // Waits for the oldest page being written and takes its buffer back.
  void waitForOldestPage();
  void waitForPages();
  void appendHead(std::string& out, std::string_view pageTitle) const;
  void appendSiteLine(std::string& out) const;
  void appendFoot(std::string& out) const;
  void finishPage(bool last, const AreaTally* tally);
  void writeNewPages();
  void writeIndex(const RunEnd& end);

  FileSystem& fileSystem_;
  SiteSettings settings_;
  RunStart start_;
  std::string title_;    // as markup
  std::string trailer_;  // as markup
  std::vector<AreaRow> areas_;
  AreaInfo area_;
  SitePaging paging_;
  FileRows rows_{true};
  std::string body_;     // the rows of the area's page being made
  std::string pending_;  // comments and blanks that go with the next file
  std::uint64_t order_ = 0;
  bool newOpen_ = false;  // the last new file takes continuations
  std::vector<NewFile> newFiles_;
  std::vector<std::string> made_;
  std::string href_;                              // scratch: the download link of a file
  std::string out_;                               // scratch, reused
  std::deque<std::future<std::string>> writing_;  // the pages being written: their bodies back
  std::vector<std::string> spareBodies_;
};

}  // namespace dorantek
