// Paths on the mapped drives as DOS reads them: ".." stops at the root of its
// drive, "." is the same directory, and a path that starts with a separator but
// names no drive lies on the drive that holds the current directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "boardkit.h"
#include "support/run.h"

namespace {

using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::ScratchDir;

TEST(Drives, DotDotStopsAtTheDriveRootAndPathsWithoutADriveUseTheCurrentOne) {
  // scratch/board is the board and drive C; scratch itself is drive D. Each
  // directory holds X.ZIP of its own size, so the line tells which was found.
  ScratchDir scratch;
  const std::string board = scratch / "board";
  const struct {
    const char* areaPath;
    const char* found;  // the directory whose X.ZIP is listed, or nullptr for lost
  } cases[] = {
      {"C:\\..\\OUTSIDE\\", nullptr},             // would climb out of C:
      {"..\\OUTSIDE\\", nullptr},                 // the same from the current directory
      {"C:\\..\\..\\INSIDE\\", "INSIDE"},         // C:\INSIDE
      {"\\INSIDE\\", "INSIDE"},                   // the current drive is C:, the most specific
      {"C:\\INSIDE\\.\\..\\INSIDE\\", "INSIDE"},  // "." stays, ".." goes up within C:
      {"D:\\OUTSIDE\\", "OUTSIDE"},               // outside C: but on D:
  };
  std::string description =
      "cfg|100\ncfg|0\ncfg|ALL.TXT\ncfg|DIR.TXT\ncfg|NEW.TXT\ncfg|SUM.TXT\ncfg|\ncfg|\n"
      "cfg|.\ncfg|.\ncfg|.\n";
  int n = 0;
  for (const auto& c : cases) {
    description += "area|" + std::to_string(++n) + "|Area|" + c.areaPath + "|10\n";
    description += "lost|X.ZIP|The file\n";
  }
  boardkit::buildBoard(description, board, std::time(nullptr));
  boardkit::makeFile(board + "/INSIDE/X.ZIP", 1024 * 11, boardkit::localTime(1992, 3, 3));
  boardkit::makeFile(scratch / "OUTSIDE/X.ZIP", 1024 * 22, boardkit::localTime(1992, 3, 3));

  RunOptions options;
  options.env["DORANTEK_DRIVE_C"] = board;
  options.env["DORANTEK_DRIVE_D"] = scratch.path();
  const auto result = testing_support::runDorantek(board, options);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string all = readFile(board + "/ALL.TXT");
  std::size_t at = 0;
  n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.areaPath);
    at = all.find("Security Level: 10", at);
    ASSERT_NE(at, std::string::npos);
    const std::size_t line = all.find("X.ZIP", at);
    const std::string text = all.substr(line, all.find("\r\n", line) - line);
    if (c.found == nullptr) {
      EXPECT_NE(text.find("(Lost in Space)"), std::string::npos) << text;
    } else {
      const std::string kb = std::string(c.found) == "INSIDE" ? "    11k" : "    22k";
      EXPECT_NE(text.find(kb), std::string::npos) << text;
    }
    ++at;
  }
}

}  // namespace
