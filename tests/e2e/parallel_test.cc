// Look-up threads far ahead of the lists: a fault they meet early is raised only
// where one thread meets it, a keyboard break falls between the same two areas,
// and a list the run writes among an area's files is listed as it stands when
// one thread would look it up.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "boardkit.h"
#include "support/run.h"
#include "support/snapshot.h"

namespace {

namespace fs = std::filesystem;
using testing_support::classicConsole;
using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::StartedDorantek;

std::string number3(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", n);
  return text;
}

// Lists in LISTS\, new-files window of 14 days, then areas 1 to `count`, each in
// a directory of its own with two files, a continuation line and a lost file.
std::string boardOf(int count, const std::string& extraAreas = {}) {
  std::string out =
      "cfg|100\ncfg|14\ncfg|ALLFILES.TXT\ncfg|DIRLIST.TXT\ncfg|NEWFILES.TXT\n"
      "cfg|SUMMARY.TXT\ncfg|HEADER.TXT\ncfg|FOOTER.TXT\ncfg|LISTS\ncfg|LISTS\ncfg|LISTS\n"
      "header|The board's list\nfooter|Thanks for calling.\nmkdir|LISTS\n";
  for (int n = 1; n <= count; ++n) {
    std::string name = "Area " + number3(n);
    name.resize(40, '.');
    out += "area|" + std::to_string(n) + "|" + name + "|FILES\\A" + number3(n) + "\\|10\n";
    out += "file|ONE.ZIP|51234|1992-03-03 10:15|First file\n";
    out += "desc|more about it\n";
    out += "file|TWO.ZIP|2048|1993-07-14 08:00|Second file\n";
    out += "lost|GONE.ZIP|Not on disk\n";
  }
  return out + extraAreas;
}

struct Board {
  ScratchDir dir;
  std::map<std::string, std::string> env;
  explicit Board(const std::string& description) {
    boardkit::buildBoard(description, dir.path(), std::time(nullptr));
  }
  RunOptions jobs(const char* count) const {
    RunOptions options;
    options.env = env;
    options.args = {"--jobs", count};
    return options;
  }
  std::string list(const std::string& name) const { return readFile(dir / ("LISTS/" + name)); }
};

void expectSameRun(const RunResult& one, const Board& oneBoard, const RunResult& eight,
                   const Board& eightBoard) {
  EXPECT_EQ(eight.status, one.status);
  EXPECT_EQ(eight.out, one.out);
  EXPECT_EQ(classicConsole(eight.err), classicConsole(one.err));
  for (const char* name : {"ALLFILES.TXT", "NEWFILES.TXT", "SUMMARY.TXT", "DIRLIST.TXT"}) {
    EXPECT_EQ(eightBoard.list(name), oneBoard.list(name)) << name;
  }
}

// The console is a pipe of one page that the test leaves unread at first: the
// writer waits at about area 90 while the reader and the workers go on to the
// fault at area 100, which must still be raised only after area 99.
TEST(Parallel, AFaultMetFarAheadOfTheListsStopsWhereOneThreadStops) {
  constexpr int kFaultArea = 100;
  const struct {
    const char* what;
    void (*damage)(const Board&);
    int status;
  } cases[] = {
      {"partial record",
       [](const Board& b) { fs::resize_file(b.dir / "FILEAREA.100", 2 * 102 + 50); }, 100},
      // Found by the scan as FILEAREA.356 (356 is 100 in its low eight bits).
      {"missing list",
       [](const Board& b) { fs::rename(b.dir / "FILEAREA.100", b.dir / "FILEAREA.356"); }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board one(boardOf(120));
    c.damage(one);
    const RunResult single = testing_support::runDorantek(one.dir.path(), one.jobs("1"));
    ASSERT_EQ(single.status, c.status) << single.out;

    Board eight(boardOf(120));
    c.damage(eight);
    StartedDorantek running(eight.dir.path(), eight.jobs("8"));
    ASSERT_TRUE(running.readConsoleUntil("\n1 - "));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const RunResult parallel = running.finish();
    expectSameRun(single, one, parallel, eight);
    EXPECT_NE(classicConsole(parallel.err).find(std::to_string(kFaultArea - 1) + " - Area"),
              std::string::npos);
  }
}

TEST(Parallel, KeyboardBreakStopsBetweenAreasAndPublishesNothing) {
  constexpr int kAreas = 200;
  Board board(boardOf(kAreas));
  const auto before = testing_support::contentsBelow(board.dir.path());
  StartedDorantek running(board.dir.path(), board.jobs("8"));
  ASSERT_TRUE(running.readConsoleUntil("\n1 - "));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!running.signal(SIGINT)) GTEST_SKIP() << "this host cannot send the binary a keyboard break";
  const RunResult result = running.finish();
  ASSERT_EQ(result.status, 255);
  const std::string console = classicConsole(result.err);
  // On a line of its own, below the last area shown.
  ASSERT_TRUE(console.ends_with("\n^C\n")) << result.err;
  // Taken at an area's display, short of the last area.
  const std::size_t lineStart = console.rfind('\n', console.size() - 5);
  EXPECT_LT(std::stoi(console.substr(lineStart + 1)), kAreas);
  EXPECT_EQ(testing_support::contentsBelow(board.dir.path()), before);
}

// An area among the lists themselves, after enough areas that the lists have
// grown past several kilobytes: each list is listed at its size at that point.
TEST(Parallel, AListAmongTheAreasFilesIsListedAsItStandsAtItsRecord) {
  const std::string listsArea =
      "area|150|The lists|LISTS\\|10\n"
      "lost|ALLFILES.TXT|The all-files list\nlost|SUMMARY.TXT|The summary\n"
      "lost|DIRLIST.TXT|The directory list\nlost|NEWFILES.TXT|The new-files list\n";
  Board one(boardOf(120, listsArea));
  const RunResult single = testing_support::runDorantek(one.dir.path(), one.jobs("1"));
  ASSERT_EQ(single.status, 0);
  Board eight(boardOf(120, listsArea));
  const RunResult parallel = testing_support::runDorantek(eight.dir.path(), eight.jobs("8"));
  expectSameRun(single, one, parallel, eight);
  const std::string all = eight.list("ALLFILES.TXT");
  EXPECT_EQ(all.find("ALLFILES.TXT    (Lost"), std::string::npos) << "the list is found";
  EXPECT_EQ(all.find("ALLFILES.TXT       1k"), std::string::npos) << "at its size then";
}

}  // namespace
