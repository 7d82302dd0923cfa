// Runs that stop part-way: a full disk, missing and cut record files, output
// paths that cannot exist, a keyboard break, and records that name things that
// are not ordinary files. Each stop must give its exit status and its line on the
// standard output, and leave yesterday's lists exactly as they were, with no
// temporary file beside them.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "boardkit.h"
#include "support/run.h"
#include "support/snapshot.h"
#include "support/specialfiles.h"

namespace {

namespace fs = std::filesystem;
using testing_support::filesBelow;
using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::StartedDorantek;

// The eleven lines of Dorantek.cfg; `lists`, `dirList` and `summary` are the
// directories of lines 9, 10 and 11.
std::string config(int newDays, const std::string& lists = "LISTS",
                   const std::string& dirList = "LISTS", const std::string& summary = "LISTS",
                   const std::string& allFilesName = "ALLFILES.TXT") {
  std::string out;
  // The order here is the line order of the file. The values are spelled as std::string because
  // the loop needs a braced list of one type; a bare literal among them would not compile.
  for (const std::string& line :
       {std::string("100"), std::to_string(newDays), allFilesName, std::string("DIRLIST.TXT"),
        std::string("NEWFILES.TXT"), std::string("SUMMARY.TXT"), std::string("HEADER.TXT"),
        std::string("FOOTER.TXT"), lists, dirList, summary}) {
    out += "cfg|" + line + "\n";
  }
  // LISTS is made on the board even when a test sends some output elsewhere, so yesterday's lists
  // can be written there.
  return out + "header|The board's list\nfooter|Thanks for calling.\nmkdir|LISTS\n";
}

// Areas 1 to `count`, named "Area NNN" padded to 40 characters, each with two
// files on disk and a lost one.
std::string areas(int count) {
  std::string out;
  for (int n = 1; n <= count; ++n) {
    char number[12];
    // Three digits with leading zeros, so area 7 has the directory FILES\A007 while its number in
    // the description stays 7.
    std::snprintf(number, sizeof number, "%03d", n);
    std::string name = std::string("Area ") + number;
    // "Area 001" has 8 characters, so 32 dots follow.
    name.resize(40, '.');
    out += "area|" + std::to_string(n) + "|" + name + "|FILES\\A" + number + "\\|10\n";
    out += "file|ONE.ZIP|51234|1992-03-03 10:15|First file\n";
    out += "desc|more about it\n";
    out += "file|TWO.ZIP|2048|1993-07-14 08:00|Second file\n";
    out += "lost|GONE.ZIP|Not on disk\n";
  }
  return out;
}

// Has to give the same text as areas() does, because the keyboard break test waits for this name
// on the console.
std::string areaName(int n) {
  char number[12];
  std::snprintf(number, sizeof number, "%03d", n);
  std::string name = std::string("Area ") + number;
  name.resize(40, '.');
  return name;
}

RunOptions optionsWith(const std::map<std::string, std::string>& env) {
  RunOptions options;
  options.env = env;
  return options;
}

// Builds a board in a scratch directory of its own and keeps the environment that goes with it, so
// that each run() of the board gets the same settings.
struct Board {
  ScratchDir dir;
  std::map<std::string, std::string> env;
  explicit Board(const std::string& description) {
    // The result is text of NAME=value lines, which the loop below turns into the environment map.
    const std::string assignments =
        boardkit::buildBoard(description, dir.path(), std::time(nullptr));
    std::size_t start = 0;
    while (start < assignments.size()) {
      const std::size_t end = assignments.find('\n', start);
      // Without a final line end, end is npos and substr takes what is left, so the last line is
      // not lost.
      const std::string line = assignments.substr(start, end - start);
      const std::size_t eq = line.find('=');
      // Split at the first "=", so a value may contain more of them. A line without one is
      // skipped.
      if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
      start = end == std::string::npos ? assignments.size() : end + 1;
    }
  }
  RunResult run() const { return testing_support::runDorantek(dir.path(), optionsWith(env)); }
  std::string list(const std::string& name) const { return readFile(dir / ("LISTS/" + name)); }
  // Lists of an earlier night in LISTS, and what the board holds with them.
  std::map<std::string, std::string> withYesterdaysLists() const {
    // The snapshot is taken after the old lists are written. Comparing it with contents() after a
    // run therefore shows a changed list as well as a file left behind. A test must finish its own
    // changes to the board before calling this.
    for (const char* name : {"ALLFILES.TXT", "NEWFILES.TXT", "SUMMARY.TXT", "DIRLIST.TXT"}) {
      boardkit::writeFile(dir / ("LISTS/" + std::string(name)),
                          std::string("Yesterday's ") + name + "\r\n");
    }
    return testing_support::contentsBelow(dir.path());
  }
  std::map<std::string, std::string> contents() const {
    return testing_support::contentsBelow(dir.path());
  }
};

// The console's last area line: the area the run had reached.
std::string lastAreaShown(const RunResult& result) {
  // The last " - " belongs to the last area line as long as nothing after it on the console
  // contains one. "\n7 - Area 007..." gives "7".
  const std::size_t end = result.err.rfind(" - ");
  if (end == std::string::npos) return {};
  // If the area line is the first of the text, rfind gives npos, and start + 1 wraps to 0, the
  // beginning.
  const std::size_t start = result.err.rfind('\n', end);
  return result.err.substr(start + 1, end - start - 1);
}

TEST(Faults, FullDiskGivesRuntimeError101AndCreatesNothingElse) {
  if (!testing_support::kPosixHost) GTEST_SKIP() << "/dev/full is a POSIX device";
  // The directory /dev and the list name "full" join to /dev\full, which is the device /dev/full.
  // It can be opened but every write to it fails for lack of space, so the stop is a write error
  // and not a create error.
  Board board(config(0, "/dev", "LISTS", "LISTS", "full") + areas(2));
  const auto before = filesBelow(board.dir.path());
  const auto result = board.run();
  EXPECT_EQ(result.status, 101);
  EXPECT_EQ(result.out, "Runtime error 101 at write /dev\\full.\n");
  EXPECT_EQ(filesBelow(board.dir.path()), before);  // the run stopped before the summary
}

TEST(Faults, MissingListOfAnAreaFoundAsFileArea007StopsWith2AtThatArea) {
  Board board(config(14) + areas(7));
  // The renamed file still matches FILEAREA.* and still gives the number 7, but the run opens it
  // as FILEAREA.7. Areas 1 to 6 are therefore done before the stop.
  fs::rename(board.dir / "FILEAREA.7", board.dir / "FILEAREA.007");
  const auto before = board.withYesterdaysLists();
  const auto result = board.run();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "Runtime error 002 at open FILEAREA.7.\n");
  EXPECT_EQ(lastAreaShown(result), "7");
  EXPECT_EQ(board.contents(), before);
}

TEST(Faults, PartialLastRecordStopsWith100AfterTheWholeRecords) {
  Board board(config(0) + areas(4));
  // 254 bytes are two whole records of 102 bytes and 50 bytes of a third.
  fs::resize_file(board.dir / "FILEAREA.3", 2 * 102 + 50);
  const auto before = board.withYesterdaysLists();
  const auto result = board.run();
  EXPECT_EQ(result.status, 100);
  EXPECT_EQ(result.out, "Runtime error 100 at read FILEAREA.3.\n");
  EXPECT_EQ(lastAreaShown(result), "3");
  EXPECT_EQ(board.contents(), before);
}

TEST(Faults, AreaBeyondTheLastRecordStopsWith100AfterTheEarlierAreas) {
  Board board(config(0) + areas(2));
  // This file announces area 5 while Filearea.bbs has records for two areas. The read fails before
  // the area's line is shown, so 2 stays the last one on the console.
  boardkit::writeFile(board.dir / "FILEAREA.5", boardkit::fileRecord("ONE.ZIP", "x"));
  const auto before = board.withYesterdaysLists();
  const auto result = board.run();
  EXPECT_EQ(result.status, 100);
  EXPECT_EQ(result.out, "Runtime error 100 at read Filearea.bbs.\n");
  EXPECT_EQ(lastAreaShown(result), "2");
  EXPECT_EQ(board.contents(), before);
}

TEST(Faults, OutputPathsThatCannotExistStopWith3) {
  struct Case {
    const char* what;
    std::string dirList, summary;
    std::string location;
  };
  const Case cases[] = {
      {"summary through a regular file", "LISTS", "Dorantek.cfg\\",
       "create Dorantek.cfg\\SUMMARY.TXT"},
      {"directory list on an unmapped drive", "Q:\\LISTS", "LISTS",
       "create Q:\\LISTS\\DIRLIST.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The output that a case leaves alone stays in LISTS, as does the list of all files, so the
    // comparison also shows that a stop over one output does not touch the old lists of the
    // others.
    Board board(config(0, "LISTS", c.dirList, c.summary) + areas(1));
    const auto before = board.withYesterdaysLists();
    const auto result = board.run();
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "Runtime error 003 at " + c.location + ".\n");
    EXPECT_EQ(board.contents(), before);
  }
}

TEST(Faults, KeyboardBreakMidRunGives255AndLeavesTheListsAsTheyWere) {
  constexpr int kAreas = 200;
  Board board(config(14) + areas(kAreas));
  const auto before = board.withYesterdaysLists();
  StartedDorantek running(board.dir.path(), optionsWith(board.env));
  // The console pipe holds one page, about 90 progress lines: the binary cannot
  // get far past area 1 before the break is on its way.
  ASSERT_TRUE(running.readConsoleUntil("\n1 - " + areaName(1)));
  if (!running.signal(SIGINT)) GTEST_SKIP() << "this host cannot send the binary a keyboard break";
  const auto result = running.finish();
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.out, "");
  // In a pipe the "^C" stands on a line of its own, below the last area shown.
  ASSERT_TRUE(result.err.ends_with("\n^C\n")) << result.err;

  // The break is taken at the display of the next area, short of the last.
  const std::size_t lineStart = result.err.rfind('\n', result.err.size() - 5);
  const int lastShown = std::stoi(result.err.substr(lineStart + 1));
  ASSERT_GE(lastShown, 1);
  ASSERT_LT(lastShown, kAreas);
  EXPECT_EQ(board.contents(), before);
}

TEST(Faults, RecordsNamingNoOrdinaryFileAreLostAndNeverBlock) {
  Board board(config(0) +
              "area|1|Odd entries|FILES\\|10\n"
              "file|OK.ZIP|2048|1992-03-03 10:15|An ordinary file\n"
              "lost|PIPE.ZIP|A FIFO\nlost|PIP?.ZIP|A FIFO by wildcard\n"
              "lost|SOCK.ZIP|A socket\nlost|DIR.ZIP|A directory\nlost|LINK.ZIP|A dangling link\n");
  if (!testing_support::kPosixHost) GTEST_SKIP() << "FIFOs and sockets are POSIX files";
  const std::string files = board.dir / "FILES";
  ASSERT_TRUE(testing_support::makeFifo(files + "/PIPE.ZIP"));
  fs::create_directory(files + "/DIR.ZIP");
  // NOWHERE is never created, so the link has a directory entry but leads to no file.
  fs::create_symlink(files + "/NOWHERE", files + "/LINK.ZIP");
  // A named object, so the socket lives until the test ends and is there during the run.
  const testing_support::ListeningSocket sock(files + "/SOCK.ZIP");
  ASSERT_TRUE(sock.ok());

  StartedDorantek running(board.dir.path(), optionsWith(board.env));
  // Opening a FIFO for reading normally waits for a writer, and there is none. A run that opened
  // PIPE.ZIP would hang instead of ending with status 0.
  const auto result = running.finish(30);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string all = board.list("ALLFILES.TXT");
  EXPECT_NE(all.find("OK.ZIP            2k 03-03-1992  An ordinary file\r\n"), std::string::npos);
  // The std::string in each sum makes the elements strings; adding two literals would not compile.
  for (const std::string& line :
       {"PIPE.ZIP    " + std::string("    (Lost in Space)  A FIFO\r\n"),
        "PIP?.ZIP    " + std::string("    (Lost in Space)  A FIFO by wildcard\r\n"),
        "SOCK.ZIP    " + std::string("    (Lost in Space)  A socket\r\n"),
        "DIR.ZIP     " + std::string("    (Lost in Space)  A directory\r\n"),
        "LINK.ZIP    " + std::string("    (Lost in Space)  A dangling link\r\n")}) {
    EXPECT_NE(all.find(line), std::string::npos) << line;
  }
  // The total counts OK.ZIP alone, 2048 bytes as 2K; the five lost entries add neither a file nor
  // a size.
  EXPECT_NE(all.find(" -- 1 file(s) for 2K."), std::string::npos);
}

}  // namespace
