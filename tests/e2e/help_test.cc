// --help and --version: a text on the standard output, no banner, no file touched.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "boardkit.h"
#include "support/run.h"

namespace {

using testing_support::filesBelow;
using testing_support::readFile;
using testing_support::runDorantek;
using testing_support::RunOptions;
using testing_support::ScratchDir;

// A complete board, so that a run that went ahead would create the lists.
constexpr std::string_view kBoard = R"(cfg|100
cfg|7
cfg|ALLFILES.TXT
cfg|DIRLIST.TXT
cfg|NEWFILES.TXT
cfg|SUMMARY.TXT
cfg|HEADER.TXT
cfg|FOOTER.TXT
cfg|LISTS\
cfg|LISTS\
cfg|LISTS\
header|Header
footer|Footer
mkdir|LISTS
area|1|General|FILES\|10
file|A.ZIP|1000|1992-03-03 10:15|First
)";

TEST(Help, EverySpellingPrintsTheUsageAndRunsNothing) {
  ScratchDir board;
  boardkit::buildBoard(kBoard, board.path(), std::time(nullptr));
  const auto before = filesBelow(board.path());
  const std::string config = readFile(board / "Dorantek.cfg");
  for (const char* arg : {"--help", "-h", "-?", "/?"}) {
    SCOPED_TRACE(arg);
    // Arguments before it are ignored, as every other argument is.
    const auto result = runDorantek(board.path(), RunOptions{{"extra", arg}, {}, {}, false});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("Usage: dorantek")) << result.out;
    for (const char* named : {"Dorantek.cfg", "DORANTEK_DRIVE_C", "Exit status", "255"}) {
      EXPECT_NE(result.out.find(named), std::string::npos) << named;
    }
    EXPECT_EQ(filesBelow(board.path()), before);
  }
  EXPECT_EQ(readFile(board / "Dorantek.cfg"), config);
}

TEST(Help, VersionPrintsTheVersionLine) {
  ScratchDir board;
  boardkit::buildBoard(kBoard, board.path(), std::time(nullptr));
  const auto before = filesBelow(board.path());
  const auto result = runDorantek(board.path(), RunOptions{{"--version"}, {}, {}, false});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "dorantek 1.02\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(filesBelow(board.path()), before);
}

TEST(Help, UnknownArgumentsAreIgnored) {
  ScratchDir board;
  boardkit::buildBoard(kBoard, board.path(), std::time(nullptr));
  const auto result = runDorantek(board.path(), RunOptions{{"--verbose", "x"}, {}, {}, false});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(testing_support::fileExists(board / "LISTS/ALLFILES.TXT"));
}

}  // namespace
