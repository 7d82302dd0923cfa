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
// run, so the sections are written to a file of their own beside the page
// (PAGE.body.tmp) and copied into the page at the end, by the host where it can.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lists/listwriter.h"
#include "outputs/stagedoutput.h"
#include "platform/platform.h"
#include "run/sink.h"

namespace dorantek {

class HtmlPage final : public RunSink {
 public:
  HtmlPage(FileSystem& fileSystem, std::string path);
  // The file beside the page at `path` that holds its sections while the run
  // goes: `path` + ".body.tmp".
  static std::string sectionsPathOf(std::string_view path);
  ~HtmlPage() override;

  void runBegins(const RunStart& start) override;
  void areaBegins(const AreaInfo& area) override;
  void entry(const Entry& entry) override;
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override;
  // Writes the page and gives it its own name.
  void runEnds(const RunEnd& end) override;

 private:
  struct SummaryRow {
    int number = 0;
    std::string name;  // as markup
    std::uint64_t files = 0;
    std::uint64_t kilobytes = 0;
  };

  void closeRow();

  FileSystem& fileSystem_;
  std::string path_;
  std::string bodyPath_;
  RunStart start_;
  std::unique_ptr<ListWriter> body_;
  std::vector<SummaryRow> summary_;  // one per listed area, at most 200
  bool rowOpen_ = false;             // a description cell that continuations extend
  std::string out_;                  // scratch, reused
};

}  // namespace dorantek
