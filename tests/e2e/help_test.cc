// The usage text, and arguments that are not options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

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

// Every option stands in the list of options, a help line or more each, and
// the paragraphs about all of them follow the list: none falls between two
// options.
TEST(Help, EveryOptionStandsInTheListBeforeTheParagraphsAfterIt) {
  ScratchDir board;
  const auto result = runDorantek(board.path(), withArgs({"--help"}));
  ASSERT_EQ(result.status, 0);
  const std::size_t begin = result.out.find("\nOptions:\n");
  ASSERT_NE(begin, std::string::npos) << result.out;
  const std::size_t end = result.out.find("\n\n", begin + 1);
  ASSERT_NE(end, std::string::npos) << result.out;
  const std::string list = result.out.substr(begin + 10, end + 1 - (begin + 10));
  for (std::size_t at = 0; at < list.size(); at = list.find('\n', at) + 1) {
    EXPECT_EQ(list.compare(at, 2, "  "), 0) << "not an option's line: " << list.substr(at);
  }
  for (const char* label : {"-j N, --jobs N", "--utf8 DIR", "--html FILE", "--site DIR",
                            "--title TEXT", "--json FILE", "--atom FILE", "--base-url URL",
                            "--download-url DOSPREFIX=URL", "--zip", "--report FILE"}) {
    const std::string line = "\n  " + std::string(label);
    EXPECT_TRUE(("\n" + list).find(line + " ") != std::string::npos ||
                ("\n" + list).find(line + "\n") != std::string::npos)
        << label;
  }
  const std::string after = result.out.substr(end);
  EXPECT_NE(after.find("FILE and DIR are host paths."), std::string::npos) << after;
  EXPECT_NE(after.find("URL is an absolute http: or https: URL."), std::string::npos) << after;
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

// A run with arguments that are no options goes ahead and writes the lists,
// with a warning for each.
TEST(Help, ArgumentsThatAreNoOptionsAreIgnored) {
  ScratchDir board;
  boardkit::buildBoard(kBoard, board.path(), std::time(nullptr));
  const auto result = runDorantek(board.path(), withArgs({"verbose", "x", "/v"}));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(testing_support::fileExists(board / "LISTS/ALLFILES.TXT"));
  const std::vector<std::string> lines = testing_support::diagnosticLines(result.err);
  ASSERT_EQ(lines.size(), 4u) << result.err;
  EXPECT_EQ(lines[0], "dorantek: ignoring argument \"verbose\".");
  EXPECT_EQ(lines[1], "dorantek: ignoring argument \"x\".");
  EXPECT_EQ(lines[2], "dorantek: ignoring argument \"/v\".");
  EXPECT_TRUE(lines[3].ends_with("; 3 warnings.")) << lines[3];
}

}  // namespace
