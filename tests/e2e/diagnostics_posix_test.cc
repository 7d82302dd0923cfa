// The program's own console lines ("dorantek: ..."): after the classic line of
// each stop, the failure on the host's terms; a warning per unmapped drive
// letter; the closing line of a completed run. The classic text stays as it was.
// POSIX only: the expected reasons are the C library's words and the host paths
// are POSIX paths.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/board.h"

namespace {

using testing_support::classicConsole;
using testing_support::diagnosticLines;
using testing_support::FixtureBoard;
using testing_support::oldDate;
using testing_support::RunOptions;
using testing_support::ScratchDir;

// `pattern` with "{dir}" as the board's host directory (as the binary's current
// directory names it) and "{ENOENT}", "{EISDIR}" as the C library's words.
std::string expand(std::string pattern, const std::string& dir) {
  // The reasons come from strerror at run time, so an expected line follows the wording of the C
  // library in use instead of fixing one spelling of it.
  const std::pair<std::string, std::string> words[] = {
      {"{dir}", dir},
      {"{ENOENT}", std::strerror(ENOENT)},
      {"{EISDIR}", std::strerror(EISDIR)},
  };
  for (const auto& [key, value] : words) {
    // The search goes on after the inserted value, so a directory whose own name contains "{dir}"
    // is not expanded again and the loop ends.
    for (std::size_t at = pattern.find(key); at != std::string::npos;
         at = pattern.find(key, at + value.size())) {
      pattern.replace(at, key.size(), value);
    }
  }
  return pattern;
}

void listsIn(FixtureBoard& board, const std::string& directory,
             const std::string& header = "HEAD.TXT", const std::string& footer = "FOOT.TXT") {
  board.config({"100", "10", "ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", header, footer, directory,
                directory, directory});
}

// Each case builds a fresh board with one area, spoils one thing through setUp, runs the program
// and compares the exit status, the standard output, the end of the classic text and the exact
// list of diagnostic lines.
TEST(Diagnostics, EveryKindOfStopNamesTheHostFileAndTheReasonAfterItsClassicLine) {
  const struct {
    const char* what;
    // Called once area 1 is on the board, so a case can remove or replace files that the board
    // already has.
    std::function<void(FixtureBoard&)> setUp;
    int status;
    const char* classicEnd;         // the end of the classic console text
    const char* out;                // the standard output
    const char* detail;             // the dorantek: line that explains the stop
    // The default lets a case with a single diagnostic line leave this out; the unmapped drive is
    // the one case that sets it.
    const char* warning = nullptr;  // a dorantek: line before it, if any
  } cases[] = {
      {"configuration missing",
       [](FixtureBoard& b) { std::filesystem::remove(b.path("Dorantek.cfg")); }, 1,
       "\n\nConfiguration file missing/corrupt.\n", "",
       "dorantek: cannot open Dorantek.cfg in {dir}: {ENOENT}; run dorantek in the board's "
       "directory."},
      {"security line",
       [](FixtureBoard& b) {
         b.config({"x", "10"});
       },
       1, "It must be a number between 1 and 32000\n", "",
       "dorantek: line 1 of {dir}/Dorantek.cfg (Dorantek.cfg) is not a number in range."},
      {"no area file",
       [](FixtureBoard& b) {
         // Filearea.bbs matches FILEAREA.* too.
         std::filesystem::remove(b.path("FILEAREA.1"));
         // Both files have to go: with Filearea.bbs alone removed, as in the next case, FILEAREA.1
         // is still found and the run stops later, at the missing database.
         std::filesystem::remove(b.path("Filearea.bbs"));
       },
       1, "\nError while trying to find Filearea.??? files.\n", "",
       "dorantek: no FILEAREA.<n> file in {dir}; run dorantek in the board's directory."},
      {"area database missing",
       [](FixtureBoard& b) { std::filesystem::remove(b.path("Filearea.bbs")); }, 1,
       "\nFilearea.bbs missing/corrupt.\n", "",
       "dorantek: cannot open {dir}/Filearea.bbs (Filearea.bbs): {ENOENT}."},
      {"header typo", [](FixtureBoard& b) { listsIn(b, ".", "HEADR.TXT"); }, 1,
       "\nHeader file missing/corrupt.\n", "",
       "dorantek: cannot open {dir}/HEADR.TXT (HEADR.TXT): {ENOENT}."},
      {"header is a directory",
       [](FixtureBoard& b) {
         // The file is removed first because create_directory fails on a name that an ordinary
         // file already has.
         std::filesystem::remove(b.path("HEAD.TXT"));
         std::filesystem::create_directory(b.path("HEAD.TXT"));
       },
       1, "\nHeader file missing/corrupt.\n", "",
       "dorantek: cannot open {dir}/HEAD.TXT (HEAD.TXT): Access denied."},
      {"footer typo", [](FixtureBoard& b) { listsIn(b, ".", "HEAD.TXT", "FOOTR.TXT"); }, 1,
       "1 - Area\nFooter file missing/corrupt.\n", "",
       "dorantek: cannot open {dir}/FOOTR.TXT (FOOTR.TXT): {ENOENT}."},
      {"list directory missing", [](FixtureBoard& b) { listsIn(b, "NOPE"); }, 3, "\n\n",
       "Runtime error 003 at create NOPE\\ALL.TXT.\n",
       "dorantek: cannot create {dir}/NOPE/ALL.TXT (NOPE\\ALL.TXT): {ENOENT}."},
      {"list is a directory",
       [](FixtureBoard& b) { std::filesystem::create_directory(b.path("ALL.TXT")); }, 5, "\n\n",
       "Runtime error 005 at create .\\ALL.TXT.\n",
       "dorantek: cannot create {dir}/ALL.TXT (.\\ALL.TXT): {EISDIR}."},
      {"list on an input",
       [](FixtureBoard& b) {
         // The third value names the list of all files. With "." as its directory it becomes
         // .\Dorantek.cfg, which is the configuration the run has just read, so the two spellings
         // must be recognised as one file.
         b.config({"100", "10", "Dorantek.cfg", "DIR.TXT", "NEW.TXT", "SUM.TXT", "HEAD.TXT",
                   "FOOT.TXT", ".", ".", "."});
       },
       5, ".\\Dorantek.cfg is the same file as the input Dorantek.cfg.\n",
       "Runtime error 005 at create .\\Dorantek.cfg.\n",
       "dorantek: cannot create {dir}/Dorantek.cfg (.\\Dorantek.cfg): It is the same file as the "
       "input Dorantek.cfg."},
      {"header on a device", [](FixtureBoard& b) { listsIn(b, ".", "/dev/zero"); }, 5, "\n\n",
       "Runtime error 005 at open /dev/zero.\n",
       "dorantek: cannot open /dev/zero: It is a device, not a text file."},
      {"list on an unmapped drive", [](FixtureBoard& b) { listsIn(b, "Q:\\LISTS"); }, 3, "\n\n",
       "Runtime error 003 at create Q:\\LISTS\\ALL.TXT.\n",
       "dorantek: cannot create Q:\\LISTS\\ALL.TXT: Drive Q: is not mapped.",
       "dorantek: drive Q: is not mapped; set DORANTEK_DRIVE_Q to its host directory."},
      {"short area database",
       [](FixtureBoard& b) {
         // FILEAREA.2 without a second record in Filearea.bbs.
         boardkit::writeFile(b.path("FILEAREA.2"), {});
       },
       100, "1 - Area\n", "Runtime error 100 at read Filearea.bbs.\n",
       "dorantek: cannot read {dir}/Filearea.bbs (Filearea.bbs): The file ends early."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureBoard board;
    // This comes before setUp because several cases remove or add to the files that it makes.
    board.area(1, "Area", "", 10);
    c.setUp(board);
    const auto result = board.run();
    // The expected lines hold the directory with its symbolic links resolved, as the binary sees
    // its current directory. A temporary directory reached through a link would otherwise not
    // match.
    const std::string dir = std::filesystem::canonical(board.root()).string();
    // The checks are EXPECT and not ASSERT, so one wrong case still shows its other differences
    // and the cases after it run as well.
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_EQ(result.out, c.out);
    // Just the end of the classic text is compared, so a case need not repeat what the console
    // shows before the stop.
    EXPECT_TRUE(classicConsole(result.err).ends_with(c.classicEnd)) << result.err;
    // The explanation comes last, after the classic line it explains.
    std::vector<std::string> want;
    // A warning stands before the explanation. As the whole vector is compared, a missing,
    // repeated or additional diagnostic line fails the case.
    if (c.warning != nullptr) want.emplace_back(c.warning);
    want.push_back(expand(c.detail, dir));
    EXPECT_EQ(diagnosticLines(result.err), want);
    // The list of lines does not tell where they stood in the console text; this check on the raw
    // text shows that nothing follows the explanation but its line end.
    EXPECT_TRUE(result.err.ends_with(expand(c.detail, dir) + "\n")) << result.err;
  }
}

TEST(Diagnostics, AnUnmappedDriveIsToldOnceWhateverHowOftenItIsUsed) {
  FixtureBoard board;
  // Two areas and three records on Q:, none mapped; C: is mapped and is not told.
  board.area(1, "First", "Q:\\FILES\\", 10);
  board.entry(1, "A.ZIP", "On Q:");
  board.entry(1, "B.ZIP", "On Q: too");
  board.area(2, "Second", "Q:\\MORE\\", 10);
  board.entry(2, "C.ZIP", "Also on Q:");
  board.area(3, "Third", "C:\\", 10);
  board.entry(3, "D.ZIP", "On C:");
  board.file("D.ZIP", 2048, oldDate());
  RunOptions options;
  options.env["DORANTEK_DRIVE_C"] = board.root();
  const auto result = board.run(options);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::vector<std::string> lines = diagnosticLines(result.err);
  // This has to be an ASSERT, since the two lines are read by index below.
  ASSERT_EQ(lines.size(), 2u) << result.err;
  EXPECT_EQ(lines[0],
            "dorantek: drive Q: is not mapped; set DORANTEK_DRIVE_Q to its host directory.");
  // The comparison stops at the semicolon: where the lists went is checked by the next test. 2048
  // bytes are told as 2 KB.
  EXPECT_TRUE(lines[1].starts_with("dorantek: 3 areas listed, 1 file found (2 KB), 3 lost, 0 new;"))
      << lines[1];
}

TEST(Diagnostics, ACompletedRunClosesWithItsTotalsAndWhereTheListsWent) {
  FixtureBoard board;
  // The last directory differs from the two before it, so the closing line has to name two places,
  // and name "." once although two lines give it.
  board.config({"100", "10", "ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", "HEAD.TXT", "FOOT.TXT",
                ".", ".", "SUMS"});
  // A list directory that does not exist stops a run with status 3, so it is made beforehand.
  std::filesystem::create_directory(board.path("SUMS"));
  board.area(1, "Files", "", 10);
  board.entry(1, "OLD.ZIP", "Old");
  board.entry(1, "FRESH.ZIP", "New");
  board.entry(1, "GONE.ZIP", "Lost");
  // 1200 KB here and 34 KB below add up to 1,234 KB, enough to show the thousands separator in the
  // total.
  board.file("OLD.ZIP", 1024 * 1200, oldDate());
  // Dated now, the file lies within the 10 days of the configuration's second line and is the 1
  // new; OLD.ZIP is found but not new.
  board.file("FRESH.ZIP", 1024 * 34, std::time(nullptr));
  board.area(2, "Hidden", "", 500);  // above the listed level: not counted
  // OLD.ZIP is on disk, so if this area were counted the line would tell 2 areas and 3 files
  // found.
  board.entry(2, "OLD.ZIP", "Old");
  const auto result = board.run();
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string dir = std::filesystem::canonical(board.root()).string();
  EXPECT_EQ(diagnosticLines(result.err),
            (std::vector<std::string>{"dorantek: 1 area listed, 2 files found (1,234 KB), 1 lost, "
                                      "1 new; lists in " +
                                      dir + " and " + dir + "/SUMS."}));
  // Checked on the raw text too: the closing line follows the last area's line directly, with no
  // blank line between them, and ends the console output.
  EXPECT_TRUE(
      result.err.ends_with("1 - Files\ndorantek: 1 area listed, 2 files found (1,234 KB), "
                           "1 lost, 1 new; lists in " +
                           dir + " and " + dir + "/SUMS.\n"))
      << result.err;
  // A completed run leaves the standard output empty; the runtime errors of stopped runs go there.
  EXPECT_EQ(result.out, "");
}

}  // namespace
