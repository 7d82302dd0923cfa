// The further outputs close every file they write and check the close: a host
// that reports a failure only there (a full disk on a network file system) stops
// the run, and an output that did not close cleanly does not replace the
// previous one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "boardkit.h"
#include "core/stop.h"
#include "core/version.h"
#include "platform/host_platform.h"
#include "support/fakes.h"

namespace dorantek {
namespace {

using testing_support::CurrentScratchDir;
using testing_support::MemoryConsole;

class FixedClock final : public Clock {
 public:
  DateTime now() override { return DateTime{1992, 3, 5, 10, 0, 0}; }
  int utcOffsetMinutes(const DateTime& /*local*/) override { return 0; }
};

std::string read(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "(missing)";
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

// A board of one area with one file, its lists in the current directory.
struct Board {
  CurrentScratchDir dir;
  std::unique_ptr<FileSystem> fileSystem = makeHostFileSystem();
  FixedClock clock;

  Board() {
    boardkit::writeFile(dir / "Dorantek.cfg",
                        "100\r\n14\r\nALL.TXT\r\nDIR.TXT\r\nNEW.TXT\r\nSUM.TXT\r\nHEAD.TXT\r\n"
                        "FOOT.TXT\r\n.\r\n.\r\n.\r\n");
    boardkit::writeFile(dir / "HEAD.TXT", "Head\r\n");
    boardkit::writeFile(dir / "FOOT.TXT", "Foot\r\n");
    boardkit::writeFile(dir / "Filearea.bbs", boardkit::areaRecord("One", "FILES\\", 10));
    boardkit::writeFile(dir / "FILEAREA.1", boardkit::fileRecord("GAME.ZIP", "A game"));
    boardkit::makeFile(dir / "FILES/GAME.ZIP", 2048, boardkit::localTime(1992, 3, 3));
  }

  int run(FileSystem& host, MemoryConsole& console, const std::vector<std::string>& args) {
    Platform platform{host, console, clock};
    const std::vector<std::string_view> views(args.begin(), args.end());
    return runProgram(platform, views);
  }
};

// The temporary files of lists and outputs below `dir`, and the record of them.
std::vector<std::string> temporariesBelow(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".dorantek-") && name != ".dorantek-lock") out.push_back(name);
  }
  return out;
}

// The directory part of a created host path ("" for a name alone).
std::string_view directoryOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

TEST(OutputClose, AFailedCloseStopsWith101AndKeepsThePreviousOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string failing;  // the directory of the file whose close fails, as created
    std::string name;     // the output as the error line names it
    std::string kept;     // the finished file that must keep its previous bytes
  };
  const Case cases[] = {
      {{"--json", "out/cat.json"}, "out", "out/cat.json", "out/cat.json"},
      {{"--atom", "out/feed.xml"}, "out", "out/feed.xml", "out/feed.xml"},
      {{"--html", "out/page.html"}, "out", "out/page.html", "out/page.html"},
      {{"--utf8", "u8"}, "u8", "u8/ALL.TXT", "u8/ALL.TXT"},
      // Beside the lists, which stand for their files: the first archive.
      {{"--zip"}, "", ".\\ALL.ZIP", "ALL.ZIP"},
      {{"--report", "out/health.txt"}, "out", "out/health.txt", "out/health.txt"},
      {{"--manifest", "out/m.txt"}, "out", "out/m.txt", "out/m.txt"},
      {{"--manifest", "m.txt", "--announce", "out/a.txt"}, "out", "out/a.txt", "out/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    std::filesystem::create_directory(board.dir / "out");
    MemoryConsole first;
    ASSERT_EQ(board.run(*board.fileSystem, first, c.args), 0) << first.standardOutput;
    const std::string previous = c.kept.empty() ? "" : read(board.dir / c.kept);
    // Another window and area name, which every output shows, tell the previous
    // output from the one the failing run writes.
    boardkit::writeFile(board.dir / "Dorantek.cfg",
                        "100\r\n7\r\nALL.TXT\r\nDIR.TXT\r\nNEW.TXT\r\nSUM.TXT\r\nHEAD.TXT\r\n"
                        "FOOT.TXT\r\n.\r\n.\r\n.\r\n");
    boardkit::writeFile(board.dir / "Filearea.bbs", boardkit::areaRecord("Uno", "FILES\\", 10));

    testing_support::FaultyFileSystem faulty(*board.fileSystem);
    faulty.closeError = kWriteError;
    faulty.closeFailsFor = [&](std::string_view path, std::string_view standsFor) {
      return standsFor.empty() && directoryOf(path) == c.failing &&
             !path.ends_with(".dorantek-temporaries");
    };
    MemoryConsole console;
    EXPECT_EQ(board.run(faulty, console, c.args), 101);
    EXPECT_EQ(console.standardOutput, "Runtime error 101 at close " + c.name + ".\n");
    if (!c.kept.empty()) {
      EXPECT_EQ(read(board.dir / c.kept), previous);
    }
    // The classic lists were complete and closed before, and not published.
    EXPECT_TRUE(read(board.dir / "ALL.TXT")
                    .ends_with("-*- DORANTEK " + std::string(kClassicVersion) + "\xE1 -*-\r\n"));
    EXPECT_EQ(read(board.dir / "ALL.TXT").find("Uno"), std::string::npos);
    EXPECT_EQ(temporariesBelow(board.dir.path()), std::vector<std::string>{});
  }
}

// The further outputs take their names together once the run has completed: one
// that fails at its end leaves every other output as the run before left it.
TEST(OutputClose, OneFailedOutputPublishesNoneOfTheOthers) {
  const std::vector<std::string> args = {"--json", "j/cat.json", "--atom",      "feed.xml",
                                         "--html", "page.html",  "--utf8",      "u8",
                                         "--zip",  "--report",   "r/health.txt"};
  const std::vector<std::string> outputs = {"j/cat.json", "feed.xml",    "page.html",  "u8/ALL.TXT",
                                            "u8/SUM.TXT", "u8/DIR.TXT",  "u8/NEW.TXT", "ALL.ZIP",
                                            "SUM.ZIP",    "r/health.txt"};
  for (const char* failing : {"j", "u8", "r"}) {
    SCOPED_TRACE(failing);
    Board board;
    for (const char* directory : {"j", "r"})
      std::filesystem::create_directory(board.dir / directory);
    MemoryConsole first;
    ASSERT_EQ(board.run(*board.fileSystem, first, args), 0) << first.standardOutput;
    std::vector<std::string> previous;
    for (const std::string& output : outputs) previous.push_back(read(board.dir / output));
    // Tonight's outputs would differ in every one: another area name.
    boardkit::writeFile(board.dir / "Filearea.bbs", boardkit::areaRecord("Uno", "FILES\\", 10));

    testing_support::FaultyFileSystem faulty(*board.fileSystem);
    faulty.closeError = kWriteError;
    faulty.closeFailsFor = [&](std::string_view path, std::string_view) {
      return directoryOf(path) == failing;
    };
    MemoryConsole console;
    EXPECT_EQ(board.run(faulty, console, args), 101);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      EXPECT_EQ(read(board.dir / outputs[i]), previous[i]) << outputs[i];
    }
  }
}

// The page is finished in place where its file can be written at an offset:
// what the summary left of its room is a comment of blanks up to a line end,
// so that no line of the page ends in blanks.
TEST(OutputClose, ThePageFinishedInPlaceLeavesACommentWhereTheSummaryEnds) {
  Board board;
  MemoryConsole console;
  ASSERT_EQ(board.run(*board.fileSystem, console, {"--html", "page.html"}), 0);
  const std::string page = read(board.dir / "page.html");
  const std::size_t blanks = page.find("\n<!--    ");
  ASSERT_NE(blanks, std::string::npos);
  const std::size_t end = page.find("-->\n", blanks);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(page.find_first_not_of(' ', blanks + 5), end);
  EXPECT_EQ(page.find(" \n"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"#area-1\">One</a>"), std::string::npos);
}

}  // namespace
}  // namespace dorantek
