// The progress display as the sysop sees it: on a terminal one line that each
// listed area overwrites, in a log or a pipe one plain line per listed area.
//
// The terminal runs use a real pseudo-terminal; its output is replayed on a small
// screen model that knows exactly the control bytes a progress line may use (CR,
// LF, BS, the cursor-to-column move ESC [ n G and the erase-to-end-of-row ESC [ K).
// Anything else fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "boardkit.h"
#include "support/descriptions.h"
#include "support/run.h"

namespace {

using testing_support::classicConsole;
using testing_support::runDorantek;
using testing_support::RunOptions;
using testing_support::ScratchDir;

constexpr std::string_view kBannerEnd = "at your own risk.\n\n";

// Replays terminal output on a screen `width` columns wide that wraps at its right
// edge; returns its rows with trailing blanks removed.
std::vector<std::string> renderScreen(std::string_view bytes, std::size_t width = 80) {
  std::vector<std::string> rows(1);
  std::size_t row = 0, col = 0;
  const auto lineFeed = [&] {
    if (++row == rows.size()) rows.emplace_back();
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\r') {
      col = 0;
    } else if (byte == '\n') {
      lineFeed();
    } else if (byte == '\b') {
      if (col > 0) --col;
    } else if (byte == 0x1B) {
      std::size_t end = i + 1;
      if (end < bytes.size() && bytes[end] == '[') ++end;
      std::size_t number = 0;
      bool digits = false;
      while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') {
        number = number * 10 + static_cast<std::size_t>(bytes[end] - '0');
        digits = true;
        ++end;
      }
      if (end >= bytes.size() || bytes[i + 1] != '[' || (bytes[end] != 'G' && bytes[end] != 'K') ||
          (bytes[end] == 'K' && number != 0)) {
        ADD_FAILURE() << "unexpected escape sequence at byte " << i << ": "
                      << testing::PrintToString(std::string(bytes.substr(i, 8)));
        return rows;
      }
      if (bytes[end] == 'G') {
        col = std::min((digits && number > 0 ? number : 1) - 1, width - 1);
      } else if (rows[row].size() > col) {
        rows[row].resize(col);
      }
      i = end;
    } else if (byte < 0x20 || byte == 0x7F) {
      ADD_FAILURE() << "unexpected control byte " << int{byte} << " at byte " << i;
      return rows;
    } else {
      if (col == width) {
        col = 0;
        lineFeed();
      }
      std::string& line = rows[row];
      if (line.size() <= col) line.resize(col + 1, ' ');
      line[col++] = static_cast<char>(byte);
    }
  }
  for (std::string& line : rows) line.erase(line.find_last_not_of(' ') + 1);
  return rows;
}

// The rows after the banner.
std::vector<std::string> rowsAfterBanner(const std::vector<std::string>& rows) {
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    if (rows[i].ends_with("at your own risk.") && rows[i + 1].empty()) {
      return {rows.begin() + static_cast<long>(i) + 2, rows.end()};
    }
  }
  ADD_FAILURE() << "no banner on the screen";
  return {};
}

// The rows from the progress label on.
std::vector<std::string> rowsFromLabel(const std::vector<std::string>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].starts_with("Filearea:")) return {rows.begin() + static_cast<long>(i), rows.end()};
  }
  ADD_FAILURE() << "no progress label on the screen";
  return {};
}

std::string afterBanner(const std::string& console) {
  const std::size_t at = console.find(kBannerEnd);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no banner in " << testing::PrintToString(console);
    return {};
  }
  return console.substr(at + kBannerEnd.size());
}

// A board whose listed areas are 1, 3 and 6: the names get shorter, so a display
// that fails to clear the previous one leaves its tail on the screen; areas 4 and
// 8 are found but not listed, and 8 comes after the last listed one.
const std::string kBoard = testing_support::listsInLists(7) +
                           R"(area|1|Uploads waiting for the sysop's review|FILES\ONE\|10
file|A.ZIP|1000|1992-03-03 10:15|First
area|3|Games and more|FILES\THREE\|10
file|B.ZIP|2000|-0d|Second
area|4|Withheld|FILES\FOUR\|10|Not yet
area|6|Short|FILES\SIX\|10
file|C.ZIP|3000|1993-01-01 00:00|Third
area|8|Members|FILES\EIGHT\|500
file|D.ZIP|4000|1993-01-01 00:00|Fourth
)";

// Area 1 is fine; the file list of area 2 ends in half a record.
const std::string kBrokenBoard = testing_support::listsInLists(0) +
                                 R"(area|1|Uploads waiting for the sysop's review|FILES\ONE\|10
file|A.ZIP|1000|1992-03-03 10:15|First
area|2|Broken|FILES\TWO\|10
file|B.ZIP|2000|1992-03-03 10:15|Second
)";

RunOptions optionsFor(const std::string& env, bool terminal) {
  RunOptions options;
  std::istringstream lines(env);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) options.env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  options.terminal = terminal;
  return options;
}

std::string buildBrokenBoard(const ScratchDir& board) {
  const std::string env = boardkit::buildBoard(kBrokenBoard, board.path(), std::time(nullptr));
  boardkit::appendFile(board / "FILEAREA.2", std::string(48, 'x'));
  return env;
}

TEST(Progress, OnATerminalOneLineShowsTheLastListedArea) {
  if (!testing_support::kPosixHost) GTEST_SKIP() << "no pseudo-terminal on Windows";
  ScratchDir board;
  const std::string env = boardkit::buildBoard(kBoard, board.path(), std::time(nullptr));
  const auto result = runDorantek(board.path(), optionsFor(env, true));
  ASSERT_EQ(result.status, 0) << result.out << testing::PrintToString(result.err);
  // The cursor moves are really there: the line is rewritten, not reprinted.
  EXPECT_NE(result.err.find("\x1b["), std::string::npos);

  const std::vector<std::string> screen = rowsAfterBanner(renderScreen(classicConsole(result.err)));
  EXPECT_EQ(screen, (std::vector<std::string>{"Filearea: 6 - Short", ""}));
  // The closing line starts a row of its own below the ended progress line.
  const std::vector<std::string> whole = rowsAfterBanner(renderScreen(result.err));
  ASSERT_GE(whole.size(), 2u);
  EXPECT_EQ(whole[0], "Filearea: 6 - Short");
  EXPECT_EQ(
      whole[1].rfind("dorantek: 3 areas listed, 3 files found (4 KB), 0 lost, 1 new; lists in ", 0),
      0u)
      << testing::PrintToString(whole);

  // A split pane is often narrower than 80 columns; clearing the old display must
  // not run past its edge and push the line down a row per area.
  EXPECT_EQ(rowsFromLabel(renderScreen(classicConsole(result.err), 60)),
            (std::vector<std::string>{"Filearea: 6 - Short", ""}));
}

TEST(Progress, InAPipeOnePlainLinePerListedArea) {
  ScratchDir board;
  const std::string env = boardkit::buildBoard(kBoard, board.path(), std::time(nullptr));
  const auto result = runDorantek(board.path(), optionsFor(env, false));
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err.find_first_of("\x1b\r"), std::string::npos)
      << testing::PrintToString(result.err);
  EXPECT_EQ(afterBanner(classicConsole(result.err)),
            "Filearea: \n"
            "1 - Uploads waiting for the sysop's review\n"
            "3 - Games and more\n"
            "6 - Short\n");
}

// A stop in the middle of an area must not leave the progress line open: the
// runtime error would land at its end in a log that takes both streams.
TEST(Progress, StopInAnAreaEndsTheProgressLine) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    if (terminal && !testing_support::kPosixHost) GTEST_SKIP() << "no pseudo-terminal on Windows";
    ScratchDir board;
    const std::string env = buildBrokenBoard(board);
    const auto result = runDorantek(board.path(), optionsFor(env, terminal));
    EXPECT_EQ(result.status, 100);
    EXPECT_EQ(result.out, "Runtime error 100 at read FILEAREA.2.\n");
    ASSERT_FALSE(classicConsole(result.err).empty());
    EXPECT_EQ(classicConsole(result.err).back(), '\n') << testing::PrintToString(result.err);
    if (terminal) {
      EXPECT_EQ(rowsAfterBanner(renderScreen(classicConsole(result.err))),
                (std::vector<std::string>{"Filearea: 2 - Broken", ""}));
    } else {
      EXPECT_EQ(afterBanner(classicConsole(result.err)),
                "Filearea: \n1 - Uploads waiting for the sysop's review\n2 - Broken\n");
    }
  }
}

}  // namespace
