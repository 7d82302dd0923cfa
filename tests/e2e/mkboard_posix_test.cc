// The board builder's command line: the drive variables it prints hold wherever
// the board is then run from, also when it was given a relative directory; --help
// tells every directive; an area path at a drive's root is built where dorantek
// then finds it; a description it cannot build stops it with the line named.
// Runs the tool through the shell, as the README shows it on POSIX hosts.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "boardkit.h"
#include "support/run.h"

#ifndef MKBOARD_BINARY
#error "MKBOARD_BINARY must name the mkboard executable"
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;

struct Output {
  int status = -1;
  std::string out;  // standard output, then standard error
};

// Runs `command` through the shell with its standard error after its output.
Output runShell(const std::string& command) {
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  Output result;
  if (pipe == nullptr) return result;
  char buffer[512];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.out.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The mkboard command, started through the emulator of a cross build.
std::string mkboardCommand() {
  std::string launcher = DORANTEK_LAUNCHER;
  std::replace(launcher.begin(), launcher.end(), '|', ' ');
  return launcher + " '" MKBOARD_BINARY "'";
}

// Builds `description` (written to a file in `scratch`) as the board `dir`.
Output mkboard(const ScratchDir& scratch, const std::string& description, const std::string& dir) {
  std::ofstream(scratch / "board.txt", std::ios::binary) << description;
  return runShell(mkboardCommand() + " '" + (scratch / "board.txt") + "' '" + dir + "'");
}

TEST(Mkboard, HelpTellsEveryDirective) {
  const Output help = runShell(mkboardCommand() + " --help");
  ASSERT_EQ(help.status, 0) << help.out;
  for (const char* directive :
       {"cfg|<line>", "header|<line>", "footer|<line>", "drive|<letter>|<dir>", "mkdir|<dir>",
        "area|<n>|<name>|<path>|<level>[|<withhold>]",
        "file|<name>|<bytes>|<when>|<description>[|<name on disk>]", "lost|<name>|<description>",
        "unlisted|<name>|<bytes>|<when>", "desc|<description>", "blank", "\\xNN", "-<n>d",
        "today hh:mm[:ss]"}) {
    EXPECT_NE(help.out.find(directive), std::string::npos) << directive;
  }
  const Output wrong = runShell(mkboardCommand() + " only-one-argument");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.out.find("usage: mkboard DESCRIPTION DIR"), std::string::npos) << wrong.out;
}

constexpr const char* kConfig =
    "cfg|100\ncfg|14\ncfg|ALLFILES.TXT\ncfg|DIRLIST.TXT\ncfg|NEWFILES.TXT\ncfg|SUMMARY.TXT\n"
    "cfg|\ncfg|\ncfg|.\\\ncfg|.\\\ncfg|.\\\n";

// An area at the root of the current drive ("\ART\"): the drive whose directory
// holds the board's, the most specific one; none holds it: the host's root, where
// nothing is made and the file is lost.
struct RootedCase {
  const char* name;
  const char* drives;   // drive directives, the board in <scratch>/up/board
  const char* builtAt;  // where the file is made, below <scratch>; "": nowhere
  const char* line;     // the file's line in ALLFILES.TXT
};

class MkboardRootedPath : public testing::TestWithParam<RootedCase> {};

TEST_P(MkboardRootedPath, IsBuiltWhereDorantekFindsIt) {
  const RootedCase& c = GetParam();
  ScratchDir scratch;
  const std::string board = scratch / "up/board";
  const Output built = mkboard(scratch,
                               std::string(kConfig) + c.drives +
                                   "area|1|Art|\\ART\\|10\n"
                                   "file|PIC.GIF|2048|1993-01-02 03:04|A picture\n",
                               board);
  ASSERT_EQ(built.status, 0) << built.out;

  std::set<std::string> expected = {"board.txt", "up/board/Dorantek.cfg", "up/board/FILEAREA.1",
                                    "up/board/Filearea.bbs"};
  if (*c.builtAt != '\0') expected.insert(c.builtAt);
  EXPECT_EQ(testing_support::filesBelow(scratch.path()), expected);

  testing_support::RunOptions options;
  std::istringstream lines(built.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    options.env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  const testing_support::RunResult run = testing_support::runDorantek(board, options);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(testing_support::readFile(board + "/ALLFILES.TXT").find(c.line), std::string::npos)
      << testing_support::readFile(board + "/ALLFILES.TXT");
}

INSTANTIATE_TEST_SUITE_P(
    Drives, MkboardRootedPath,
    testing::Values(RootedCase{"BoardIsTheDrive", "drive|C|.\n", "up/board/ART/PIC.GIF",
                               "PIC.GIF           2k 01-02-1993  A picture"},
                    RootedCase{"BoardBelowTheDrive", "drive|C|..\n", "up/ART/PIC.GIF",
                               "PIC.GIF           2k 01-02-1993  A picture"},
                    RootedCase{"MostSpecificDrive", "drive|D|..\ndrive|C|.\n",
                               "up/board/ART/PIC.GIF",
                               "PIC.GIF           2k 01-02-1993  A picture"},
                    RootedCase{"NoDriveHoldsTheBoard", "drive|C|drive_c\n", "",
                               "PIC.GIF         (Lost in Space)  A picture"},
                    RootedCase{"NoDrive", "", "", "PIC.GIF         (Lost in Space)  A picture"}),
    [](const testing::TestParamInfo<RootedCase>& param) { return std::string(param.param.name); });

// Descriptions mkboard refuses, naming the line and what is wrong with it.
struct RefusedCase {
  const char* name;
  const char* lines;    // after the configuration's eleven lines
  const char* message;  // expected in the error
};

class MkboardRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(MkboardRefuses, NamesTheLine) {
  const RefusedCase& c = GetParam();
  ScratchDir scratch;
  const Output built = mkboard(scratch, std::string(kConfig) + c.lines, scratch / "board");
  EXPECT_EQ(built.status, 1) << built.out;
  EXPECT_NE(built.out.find(c.message), std::string::npos) << built.out;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, MkboardRefuses,
    testing::Values(
        RefusedCase{"FileNameOf13", "area|1|A|FILES\\|10\n\nfile|ABCDEFGH.ZIPX|10|-1d|Long\n",
                    "board.txt: line 14: file name longer than 12 characters: ABCDEFGH.ZIPX"},
        RefusedCase{"LostNameOf13", "area|1|A|FILES\\|10\nlost|ABCDEFGHIJKLM|Long\n",
                    "line 13: file name longer than 12 characters: ABCDEFGHIJKLM"},
        RefusedCase{"RecordBeforeAnyArea", "desc|Orphan\n", "line 12: no area before: desc|Orphan"},
        RefusedCase{"UnknownDirective", "area|1|A|FILES\\|10\nfiel|X|1|-1d|x\n",
                    "line 13: unknown directive: fiel|X|1|-1d|x"},
        RefusedCase{"TimeOfTodayWithoutItsMinutes", "area|1|A|FILES\\|10\nfile|X|1|today 10|x\n",
                    "line 13: bad date: today 10"},
        RefusedCase{"TooFewFields", "area|1|A|FILES\\\n",
                    "line 12: too few fields: area|1|A|FILES\\"}),
    [](const testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });

TEST(Mkboard, ANameOfTwelveIsARecord) {
  ScratchDir scratch;
  const Output built = mkboard(
      scratch, std::string(kConfig) + "area|1|A|FILES\\|10\nfile|ABCDEFGH.ZIP|10|-1d|Twelve\n",
      scratch / "board");
  ASSERT_EQ(built.status, 0) << built.out;
  EXPECT_TRUE(fs::exists(scratch / "board/FILES/ABCDEFGH.ZIP"));
}

// Each form of a file's date: a local date and time, days before the time of
// the build at its time of day, and a time of the day of the build, later than
// that time or not.
TEST(Mkboard, EachFormOfADateDatesTheFile) {
  ScratchDir scratch;
  const std::time_t before = std::time(nullptr);
  const Output built = mkboard(scratch,
                               std::string(kConfig) +
                                   "area|1|A|FILES\\|10\n"
                                   "file|FIXED.ZIP|10|1993-07-14 08:00:30|A local time\n"
                                   "file|AGO.ZIP|10|-3d|Three days ago\n"
                                   "file|EARLY.ZIP|10|today 00:00|Midnight today\n"
                                   "file|LATE.ZIP|10|today 23:59:58|The end of today\n",
                               scratch / "board");
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(built.status, 0) << built.out;
  const auto mtime = [&](const char* name) {
    struct stat st {};
    EXPECT_EQ(::stat((scratch / ("board/FILES/" + std::string(name))).c_str(), &st), 0) << name;
    return st.st_mtime;
  };
  EXPECT_EQ(mtime("FIXED.ZIP"), boardkit::localTime(1993, 7, 14, 8, 0, 30));
  EXPECT_GE(mtime("AGO.ZIP"), before - 3 * 86400);
  EXPECT_LE(mtime("AGO.ZIP"), after - 3 * 86400);
  const std::tm today = boardkit::localParts(before);
  if (boardkit::localParts(after).tm_mday != today.tm_mday) GTEST_SKIP() << "built at midnight";
  const auto todayAt = [&](int hour, int minute, int second) {
    return boardkit::localTime(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, hour, minute,
                               second);
  };
  EXPECT_EQ(mtime("EARLY.ZIP"), todayAt(0, 0, 0));
  EXPECT_EQ(mtime("LATE.ZIP"), todayAt(23, 59, 58));
}

TEST(Mkboard, ARelativeDirectoryGivesAbsoluteDriveDirectories) {
  ScratchDir scratch;
  // A cross-built tool starts through its emulator, whose words come first.
  std::string launcher = DORANTEK_LAUNCHER;
  std::replace(launcher.begin(), launcher.end(), '|', ' ');
  const std::string command = "cd '" + scratch.path() + "' && " + launcher +
                              " '" MKBOARD_BINARY "' '" DORANTEK_SOURCE_DIR
                              "/examples/sample/board.txt' rel/";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, got);
  }
  ASSERT_EQ(::pclose(pipe), 0);
  ASSERT_FALSE(out.empty());
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    SCOPED_TRACE(line);
    const std::size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos);
    const std::string dir = line.substr(eq + 1);
    EXPECT_EQ(dir.front(), '/');
    EXPECT_TRUE(dir.starts_with(fs::canonical(scratch.path()).string() + "/rel/")) << dir;
    EXPECT_EQ(dir.find("//"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir));
  }
}

}  // namespace
