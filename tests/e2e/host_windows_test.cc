// What differs on a Windows host, seen from outside: console and standard-output
// lines end in CR LF, names in the records are CP437 and find their Unicode
// names on disk, an unmapped drive letter is the host's own drive, output paths
// on the command line are Unicode.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "boardkit.h"
#include "core/version.h"
#include "support/board.h"
#include "support/run.h"

namespace {

using testing_support::FixtureBoard;
using testing_support::oldDate;
using testing_support::RunOptions;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(WindowsHost, ConsoleAndStandardOutputLinesEndInCrLf) {
  FixtureBoard board;
  board.area(1, "Games", "GAMES\\");
  board.entry(1, "GAME.ZIP", "Space game");
  board.file("GAMES/GAME.ZIP", 2048, oldDate());
  RunOptions raw;
  raw.keepLineEnds = true;
  const auto done = board.run(raw);
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_TRUE(contains(done.err, "v" + std::string(dorantek::kClassicVersion) + "\xE1\r\n"))
      << done.err;
  EXPECT_TRUE(contains(done.err, "Filearea: \r\n1 - Games\r\n")) << done.err;
  for (std::size_t at = done.err.find('\n'); at != std::string::npos;
       at = done.err.find('\n', at + 1)) {
    ASSERT_GT(at, 0u);
    EXPECT_EQ(done.err[at - 1], '\r') << "a bare LF at " << at;
  }

  board.area(2, "Broken", "GAMES\\");
  board.text("FILEAREA.2", std::string(50, 'x'));
  const auto stopped = board.run(raw);
  EXPECT_EQ(stopped.status, 100);
  EXPECT_EQ(stopped.out, "Runtime error 100 at read FILEAREA.2.\r\n");
}

TEST(WindowsHost, Cp437RecordNamesFindTheirUnicodeFiles) {
  FixtureBoard board;
  board.area(1,
             "\x9A"
             "bersicht",
             "FILES\\\x8E\x99\\");
  board.entry(1,
              "\x9A"
              "BER.ZIP",
              "Umlauts in the name");
  board.entry(1,
              "\x81"
              "ber.zip",
              "The same file, lower case");
  board.file(
      "FILES/\x8E\x99/\x9A"
      "BER.ZIP",
      4096, oldDate());
  const auto result = board.run();
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_TRUE(std::filesystem::exists(boardkit::hostPath(board.root()) / L"FILES" /
                                      L"\u00C4\u00D6" / L"\u00DCBER.ZIP"));
  const std::string all = board.read("ALL.TXT");
  EXPECT_TRUE(contains(all,
                       "\x9A"
                       "BER.ZIP          4k 03-03-1992  Umlauts in the name\r\n"))
      << all;
  EXPECT_TRUE(contains(all,
                       "\x81"
                       "ber.zip          4k 03-03-1992  The same file, lower case\r\n"))
      << all;
  EXPECT_TRUE(contains(all, " -- 2 file(s) for 8K.")) << all;
}

TEST(WindowsHost, AnUnmappedDriveLetterIsTheHostDrive) {
  FixtureBoard board;
  const std::string root = std::filesystem::absolute(board.root()).string();
  ASSERT_EQ(root[1], ':') << root;
  board.config({"100", "10", "ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", root + "\\HEAD.TXT",
                "FOOT.TXT", ".", ".", "."});
  board.area(1, "Games", "GAMES\\");
  const auto unmapped = board.run();
  ASSERT_EQ(unmapped.status, 0) << unmapped.err;
  EXPECT_TRUE(contains(board.read("ALL.TXT"), "Header line\r\n"));

  // A mapping of the letter wins over the host drive.
  RunOptions mapped;
  mapped.env["DORANTEK_DRIVE_" + root.substr(0, 1)] = board.path("elsewhere");
  std::filesystem::create_directories(boardkit::hostPath(board.path("elsewhere")));
  const auto elsewhere = board.run(mapped);
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_TRUE(contains(elsewhere.err, "Header file missing/corrupt.\n")) << elsewhere.err;
}

// A host path on the command line is taken from the wide command line, so that
// it may hold characters that neither CP437 nor the ANSI code page has.
TEST(WindowsHost, OutputPathsOnTheCommandLineKeepEveryCharacter) {
  FixtureBoard board;
  board.area(1, "Games", "GAMES\\");
  board.entry(1, "GAME.ZIP", "Space game");
  board.file("GAMES/GAME.ZIP", 2048, oldDate());
  const auto plain = board.run();
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string classic = board.read("ALL.TXT");

  RunOptions options;
  // "\u0141\u00F3d\u017A \u263A" and "\u00DCbersicht \u20AC.html", typed in UTF-8.
  const std::string folder =
      "\xC5\x81\xC3\xB3"
      "d\xC5\xBA \xE2\x98\xBA";
  options.args = {"--utf8", folder, "--html",
                  "\xC3\x9C"
                  "bersicht \xE2\x82\xAC.html",
                  "--zip"};
  std::filesystem::create_directories(std::filesystem::path(boardkit::hostPath(board.root())) /
                                      L"\u0141\u00F3d\u017A \u263A");
  const auto run = board.run(options);
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  const std::filesystem::path root = boardkit::hostPath(board.root());
  EXPECT_TRUE(std::filesystem::is_regular_file(root / L"\u0141\u00F3d\u017A \u263A" / L"ALL.TXT"));
  EXPECT_TRUE(std::filesystem::is_regular_file(root / L"\u00DCbersicht \u20AC.html"));
  EXPECT_TRUE(std::filesystem::is_regular_file(root / L"ALL.ZIP"));
  EXPECT_EQ(board.read("ALL.TXT"), classic);
}

// NUL is a device in every folder: as the header or footer it is no text, and
// the run stops at its open as it does for a record file.
TEST(WindowsHost, TheNullDeviceAsHeaderOrFooterStopsWith5AtItsOpen) {
  const struct {
    const char* header;
    const char* footer;
  } cases[] = {{"NUL", "FOOT.TXT"}, {"HEAD.TXT", "nul"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.header) + " " + c.footer);
    FixtureBoard board;
    board.config({"100", "10", "ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", c.header, c.footer, ".",
                  ".", "."});
    board.area(1, "Games", "GAMES\\");
    RunOptions once;
    once.args = {"--jobs", "1"};
    const auto result = board.run(once);
    EXPECT_EQ(result.status, 5);
    const std::string device = std::string(c.header) == "NUL" ? c.header : c.footer;
    EXPECT_EQ(result.out, "Runtime error 005 at open " + device + ".\n");
  }
}

}  // namespace
