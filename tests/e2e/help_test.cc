// The usage text, and arguments that are not options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "boardkit.h"
#include "support/descriptions.h"
#include "support/run.h"

namespace {

using testing_support::runDorantek;
using testing_support::RunOptions;
using testing_support::ScratchDir;

// A complete board.
const std::string kBoard = testing_support::listsInLists(7) + R"(area|1|General|FILES\|10
file|A.ZIP|1000|1992-03-03 10:15|First
)";

// What a sysop needs before the first run: the configuration file, how drive
// letters are mapped and what the exit statuses mean.
RunOptions withArgs(std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  return options;
}

TEST(Help, UsageNamesTheConfigurationTheDriveVariableAndTheExitStatuses) {
  ScratchDir board;
  const auto result = runDorantek(board.path(), withArgs({"--help"}));
  EXPECT_EQ(result.status, 0);
  for (const char* named :
       {"Dorantek.cfg", "Filearea.bbs", "FILEAREA.<n>", "DORANTEK_DRIVE_C", "Exit status", " 1 ",
        "101", "255", "dorantek(1)", "--utf8 DIR", "--html FILE", "--json FILE", "--atom FILE",
        "--base-url URL", "--download-url DOSPREFIX=URL", "--zip", "--report FILE", "--jobs N"}) {
    EXPECT_NE(result.out.find(named), std::string::npos) << named << " in\n" << result.out;
  }
  for (const char* named : {"--site DIR", "--title TEXT"}) {
    EXPECT_NE(result.out.find(named), std::string::npos) << named << " in\n" << result.out;
  }
  std::size_t longest = 0;
  for (std::size_t at = 0; at < result.out.size();) {
    const std::size_t end = result.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the usage text ends with a line end";
    longest = std::max(longest, end - at);
    at = end + 1;
  }
  EXPECT_LE(longest, 79u) << "fits an 80-column terminal";
}

// The usage text, byte for byte: its synopsis wraps under the first option,
// each help line starts in one column. DORANTEK_UPDATE_GOLDEN=1 rewrites the
// golden file after a deliberate change (an option added).
TEST(Help, UsageTextMatchesTheGoldenFile) {
  ScratchDir board;
  const auto result = runDorantek(board.path(), withArgs({"--help"}));
  ASSERT_EQ(result.status, 0);
  const std::string goldenPath = std::string(DORANTEK_SOURCE_DIR) + "/tests/golden/usage.txt";
  if (const char* update = std::getenv("DORANTEK_UPDATE_GOLDEN"); update && *update == '1') {
    boardkit::writeFile(goldenPath, result.out);
  }
  EXPECT_EQ(result.out, testing_support::readFile(goldenPath));
}

// A run with arguments that are no options goes ahead and writes the lists.
TEST(Help, ArgumentsThatAreNoOptionsAreIgnored) {
  ScratchDir board;
  boardkit::buildBoard(kBoard, board.path(), std::time(nullptr));
  const auto result = runDorantek(board.path(), withArgs({"verbose", "x", "/v"}));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(testing_support::fileExists(board / "LISTS/ALLFILES.TXT"));
}

}  // namespace
