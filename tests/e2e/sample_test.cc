// The sample board of examples/ against its golden lists. Dates that depend on
// the day of the run are replaced by tokens before comparing. Run with
// DORANTEK_UPDATE_GOLDEN=1 to rewrite the golden files after a deliberate change.
#include <gtest/gtest.h>
#include <algorithm>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include "boardkit.h"
#include "support/run.h"

#ifndef DORANTEK_SOURCE_DIR
#error "DORANTEK_SOURCE_DIR must name the source tree"
#endif

namespace {

using testing_support::readFile;

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

std::tm localParts(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  return t;
}

// " M-D-YYYY." as the compiled-on line writes the date.
std::string compileDate(std::time_t when) {
  const std::tm t = localParts(when);
  return " " + std::to_string(t.tm_mon + 1) + "-" + std::to_string(t.tm_mday) + "-" +
         std::to_string(t.tm_year + 1900) + ".";
}

// "MM-DD-YYYY" as a file line writes the date.
std::string fileDate(std::time_t when) {
  const std::tm t = localParts(when);
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  return text;
}

// The compile date becomes @TODAY@, the date of a file k days old @TODAY-k@.
std::string normalised(std::string text, std::time_t now) {
  replaceAll(text, compileDate(now), " @TODAY@.");
  for (int k = 0; k <= 60; ++k) {
    replaceAll(text, fileDate(now - k * 86400), "@TODAY-" + std::to_string(k) + "@");
  }
  return text;
}

TEST(SampleBoard, ListsMatchTheGoldenFiles) {
  testing_support::ScratchDir board;
  const std::time_t now = std::time(nullptr);
  const std::string drives = boardkit::buildBoard(
      readFile(std::string(DORANTEK_SOURCE_DIR) + "/examples/sample/board.txt"), board.path(), now);
  testing_support::RunOptions options;
  std::istringstream lines(drives);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    options.env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  const auto result = testing_support::runDorantek(board.path(), options);
  ASSERT_EQ(result.status, 0) << result.err << result.out;

  const bool update = std::getenv("DORANTEK_UPDATE_GOLDEN") != nullptr;
  for (const std::string name : {"ALLFILES.TXT", "NEWFILES.TXT", "SUMMARY.TXT", "DIRLIST.TXT"}) {
    const std::string got = readFile(board / ("LISTS/" + name));
    // Every line of every list ends with CR LF, and no CR or LF stands alone.
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i] == '\n') {
        ASSERT_TRUE(i > 0 && got[i - 1] == '\r') << name << " byte " << i;
      }
      if (got[i] == '\r') {
        ASSERT_TRUE(i + 1 < got.size() && got[i + 1] == '\n') << name << " byte " << i;
      }
    }
    ASSERT_TRUE(got.ends_with("\r\n")) << name;
    const std::string goldenPath =
        std::string(DORANTEK_SOURCE_DIR) + "/tests/golden/sample/" + name;
    if (update) boardkit::writeFile(goldenPath, normalised(got, now));
    EXPECT_EQ(normalised(got, now), readFile(goldenPath)) << name;
  }
}

// The health report of the sample board, with the board's directory as <board>
// and the time of the run as <now>. With the report asked for, the lists are
// still the golden ones.
TEST(SampleBoard, HealthReportMatchesTheGoldenFile) {
  testing_support::ScratchDir board;
  const std::time_t now = std::time(nullptr);
  const std::string drives = boardkit::buildBoard(
      readFile(std::string(DORANTEK_SOURCE_DIR) + "/examples/sample/board.txt"), board.path(), now);
  testing_support::RunOptions options;
  options.args = {"--report", "health-report.txt"};
  std::istringstream lines(drives);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    options.env[line.substr(0, eq)] = line.substr(eq + 1);
  }
  const auto result = testing_support::runDorantek(board.path(), options);
  ASSERT_EQ(result.status, 0) << result.err << result.out;

  std::string got = readFile(board / "health-report.txt");
  // Lines end as the host's text files do: LF, or CR LF on Windows.
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == '\n') {
      ASSERT_EQ(i > 0 && got[i - 1] == '\r', !testing_support::kPosixHost) << "byte " << i;
    } else if (got[i] == '\r') {
      ASSERT_TRUE(!testing_support::kPosixHost && i + 1 < got.size() && got[i + 1] == '\n')
          << "byte " << i;
    }
  }
  got = testing_support::withLfLineEnds(got);
  replaceAll(got, board.path(), "<board>");
  const std::size_t titleEnd = got.find('\n');
  ASSERT_NE(titleEnd, std::string::npos);
  got.replace(0, titleEnd, "dorantek health report, <now>");
  // A Windows build spells its host paths with "\\".
  if (!testing_support::kPosixHost) std::replace(got.begin(), got.end(), '\\', '/');
  const std::string golden = std::string(DORANTEK_SOURCE_DIR) + "/tests/golden/sample/";
  if (std::getenv("DORANTEK_UPDATE_GOLDEN") != nullptr) {
    boardkit::writeFile(golden + "health-report.txt", got);
  }
  EXPECT_EQ(got, readFile(golden + "health-report.txt"));
  for (const std::string name : {"ALLFILES.TXT", "NEWFILES.TXT", "SUMMARY.TXT", "DIRLIST.TXT"}) {
    EXPECT_EQ(normalised(readFile(board / ("LISTS/" + name)), now), readFile(golden + name))
        << name;
  }
}

}  // namespace
