// The frame of the lists: what stands around the areas' sections. The all-files
// and the new-files list open with the sysop's header, the compile date and, when
// the new-files list is on, its note, and end with the sysop's footer and the
// trailer; the summary opens with its title and table head and ends with its
// rule, totals and trailer.
//
// The classic lists and every copy of them in another encoding write their frames
// through these functions, so that each copy holds the same lines.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/listconfig.h"
#include "core/dosstamp.h"
#include "run/entry.h"
#include "run/sink.h"

namespace dorantek {

enum class SysopText { kHeader, kFooter };

// One list, as a frame is written into it.
class FramedList {
 public:
  virtual ~FramedList() = default;
  // Copies the sysop's header or footer into the list, each line ended by CR LF.
  virtual void copySysopText(SysopText text) = 0;
  // Writes bytes of the program's own, in CP437, with their CR LF line ends.
  virtual void frameBytes(std::string_view cp437) = 0;
};

// The lines that list `list` holds of the sysop's text `name` (the header or the
// footer), given the `lines` the all-files list holds. The new-files list holds
// them too, but for a text read from the standard input (an empty name): each
// list's copy reads on where the one before ended, and the all-files list's copy
// read the input to its end.
const std::vector<std::string>& sysopLinesOf(ClassicList list, std::string_view name,
                                             const std::vector<std::string>& lines);

// The opening of the all-files or the new-files list: the header, the compiled-on
// line, the new-files note when the new-files list is on. `today` gives the
// compile date; it is asked once the header is copied (a header read from the
// standard input may keep the run waiting).
void writeListOpening(FramedList& out, const ListConfig& config,
                      const std::function<DateTime()>& today);
// The end of the all-files or the new-files list: the footer and the trailer.
void writeListEnd(FramedList& out);
// The opening of the summary: its title, the table head and its rule.
void writeSummaryOpening(FramedList& out, const DateTime& today);
// The end of the summary: the rule, the totals and the trailer.
void writeSummaryEnd(FramedList& out, const ListTotals& totals);

// The pieces of the frames, each with its CR LF.
//
// CR LF, " -- List compiled on: M-D-YYYY.", CR LF.
std::string compiledOnLine(const DateTime& today);
// " -- Files marked with a * are less than N days old.", CR LF.
std::string newFilesNote(int newDays);
// " -- Summary of files for M-D-YYYY.", CR LF, CR LF.
std::string summaryTitle(const DateTime& today);
inline constexpr std::string_view kSummaryHead =
    " Directory name                              Files    Size\r\n";
inline constexpr std::string_view kSummaryRule =
    " -----------------------------------------  ------- --------\r\n";
// " Totals:" and the run's counts, CR LF, CR LF.
std::string totalsRow(const ListTotals& totals);

// The trailer line of the lists, without a line end.
std::string trailerLine();

}  // namespace dorantek
