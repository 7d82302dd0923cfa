// The file lists as one self-contained HTML5 page: UTF-8, its style inline, no
// external resources, readable with JavaScript off (a small script adds a filter
// that hides the rows without a typed word).
//
// The page holds the header text, the summary table with each area linking to
// its section, one section per listed area with a table of name, size, date and
// description (continuation lines as further lines of the description, new files
// marked with "*" as in the list, lost files as "(Lost in Space)", comments as
// rows of their own), the totals and the footer text. Every text of the board is
// escaped: it shows as the characters it holds and is never read as markup.
//
// The summary comes before the sections but is complete only at the end of the
// run: the page is written with room for the summary after its head (as much as
// the board's areas could take, blanks), and the summary is written into that
// room at the end. A page that cannot be written so (a FIFO, a device) is
// written whole at the end: its head and summary, then the sections, which a
// scratch file held meanwhile.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/downloadlinks.h"
#include "outputs/filerows.h"
#include "platform/platform.h"
#include "publish/publication.h"
#include "run/sink.h"

namespace dorantek {

class HtmlPage final : public RunSink {
 public:
  // Writes the page into the file `page` of `publication`, the sections into a
  // scratch file of `fileSystem` where the page cannot be written at an offset.
  // `areasAtMost`: how many areas the page may list (the board's marked areas).
  // A file that `downloads` maps has its name link to its download URL.
  // `title`: the board's name as the command line gives it (UTF-8, or CP437
  // where it is not), the page's title and heading; empty: "File list of DATE".
  HtmlPage(Publication& publication, PlannedId page, FileSystem& fileSystem, int areasAtMost,
           DownloadLinks downloads = {}, std::string title = {});
  ~HtmlPage() override;

  void runBegins(const RunStart& start) override;
  void areaBegins(const AreaInfo& area) override;
  void entry(const Entry& entry) override;
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override;
  // Writes the summary and closes the page.
  void runEnds(const RunEnd& end) override;

 private:
  struct SummaryRow {
    int number = 0;
    std::string name;  // as markup
    std::uint64_t files = 0;
    std::uint64_t kilobytes = 0;
  };

  // The bytes the summary of `areas` areas takes at most.
  static std::size_t summaryRoom(int areas);
  void appendHead(std::string& out) const;
  void appendSummary(std::string& out, const RunEnd& end) const;
  // Writes `bytes` where the sections go: the page, or the scratch file.
  void writeSections(std::string_view bytes);

  Publication& publication_;
  PlannedId file_;
  FileSystem& fileSystem_;
  int areasAtMost_;
  DownloadLinks downloads_;
  std::string areaPath_;  // of the area being written
  RunStart start_;
  OutputFile* page_ = nullptr;
  std::unique_ptr<ScratchFile> sections_;  // where the page takes no writes at an offset
  std::uint64_t sectionsSize_ = 0;
  std::size_t summaryAt_ = 0;  // where the room for the summary begins
  std::size_t summaryRoom_ = 0;
  std::vector<SummaryRow> summary_;  // one per listed area, at most 200
  std::string title_;
  FileRows rows_;
  std::string href_;  // scratch: the download link of a file
  std::string out_;   // scratch, reused
};

}  // namespace dorantek
