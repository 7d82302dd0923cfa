// Files that exist are found whatever the program's own limits: a small limit of
// open files, a directory that may be searched but not read, and look-up threads
// far ahead of the lists.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/board.h"

namespace {

using testing_support::FixtureBoard;
using testing_support::oldDate;
using testing_support::RunOptions;

std::string twoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// A board of `areas` areas, each in a directory of its own with two files: one
// named as on disk, one in another case (which needs the directory read).
void fillBoard(FixtureBoard& board, int areas) {
  for (int n = 1; n <= areas; ++n) {
    const std::string dir = "A" + twoDigits(n);
    board.area(n, "Area " + twoDigits(n), dir + "\\");
    board.entry(n, "EXACT.ZIP", "As on disk");
    board.entry(n, "OTHER.ZIP", "Lower case on disk");
    board.file(dir + "/EXACT.ZIP", 2048, oldDate());
    board.file(dir + "/other.zip", 4096, oldDate());
  }
}

TEST(Limits, ASmallOpenFileLimitLosesNoFile) {
  if (!testing_support::kPosixHost)
    GTEST_SKIP() << "open-file limits are set through setrlimit, a POSIX call";
  constexpr int kAreas = 40;
  FixtureBoard board(0);
  fillBoard(board, kAreas);
  // 24 descriptors: the standard three, the inputs and the four lists leave
  // fewer than one per area directory.
  RunOptions limited;
  limited.openFileLimit = 24;
  for (const char* jobs : {"", "1", "15"}) {
    SCOPED_TRACE(std::string("jobs ") + jobs);
    RunOptions options = limited;
    if (*jobs != '\0') options.args = {"--jobs", jobs};
    const auto result = board.run(options);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::string all = board.read("ALL.TXT");
    EXPECT_EQ(all.find("Lost in Space"), std::string::npos) << all;
    EXPECT_NE(board.read("SUM.TXT").find("     80     240k"), std::string::npos)
        << board.read("SUM.TXT");
  }
}

// At the least limit under which the lists can be written at all, no
// descriptor is left for a directory: the exact spellings are still found, by
// path. With one more, every file is found: reading a directory's names takes
// no descriptor beyond the one its look-ups hold.
TEST(Limits, OneSpareDescriptorFindsEveryFileWithOneThread) {
  if (!testing_support::kPosixHost)
    GTEST_SKIP() << "open-file limits are set through setrlimit, a POSIX call";
  FixtureBoard board(0);
  fillBoard(board, 3);
  RunOptions options;
  options.args = {"--jobs", "1"};
  for (options.openFileLimit = 4; options.openFileLimit < 64; ++options.openFileLimit) {
    if (board.run(options).status == 0) break;
  }
  ASSERT_LT(options.openFileLimit, 64);
  SCOPED_TRACE("least open-file limit " + std::to_string(options.openFileLimit));
  const std::string least = board.read("ALL.TXT");
  EXPECT_EQ(least.find("EXACT.ZIP       (Lost in Space)"), std::string::npos) << least;

  ++options.openFileLimit;
  ASSERT_EQ(board.run(options).status, 0);
  EXPECT_EQ(board.read("ALL.TXT").find("Lost in Space"), std::string::npos)
      << board.read("ALL.TXT");
}

TEST(Limits, ADirectoryThatMayBeSearchedButNotReadStillGivesTheExactSpelling) {
  if (!testing_support::kPosixHost) GTEST_SKIP() << "search-only directories are POSIX permissions";
  if (!testing_support::canRunWithoutPermissionOverride()) {
    GTEST_SKIP() << "root here cannot give up the capabilities that pass permission bits";
  }
  FixtureBoard board(0);
  board.area(1, "Hidden", "SECRET\\");
  // The case variant comes first, so that the directory is asked for its
  // names before the exact spelling is looked up.
  board.entry(1, "OTHER.ZIP", "Lower case on disk: cannot be found");
  board.entry(1, "EXACT.ZIP", "As on disk");
  board.entry(1, "EXACT.*", "A pattern: cannot be found");
  board.file("SECRET/EXACT.ZIP", 2048, oldDate());
  board.file("SECRET/other.zip", 4096, oldDate());
  ASSERT_EQ(::chmod(board.path("SECRET").c_str(), 0111), 0);
  RunOptions options;
  options.withoutPermissionOverride = true;
  const auto result = board.run(options);
  ::chmod(board.path("SECRET").c_str(), 0755);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string all = board.read("ALL.TXT");
  EXPECT_NE(all.find("EXACT.ZIP         2k 03-03-1992  As on disk\r\n"), std::string::npos) << all;
  EXPECT_NE(all.find("OTHER.ZIP       (Lost in Space)  Lower case"), std::string::npos) << all;
  EXPECT_NE(all.find("EXACT.*         (Lost in Space)  A pattern"), std::string::npos) << all;
}

}  // namespace
