// What the host can do to a run: closed standard streams and two runs of one
// board at once. Every such stop keeps what was written. The stops that need a
// POSIX host's devices, FIFOs and signals are in hoststops_posix_test.cc.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/board.h"

namespace {

using testing_support::classicConsole;
using testing_support::FixtureBoard;
using testing_support::oldDate;
using testing_support::RunOptions;
using testing_support::StartedDorantek;

// A board whose header comes from the standard input.
void headerFromInput(FixtureBoard& board) {
  board.config(
      {"100", "10", "ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", "", "FOOT.TXT", ".", ".", "."});
}

TEST(HostStops, ClosedStandardDescriptorsNeverBecomeAListOrTheHeader) {
  FixtureBoard board;
  headerFromInput(board);
  board.area(1, "General files", "FILES\\");
  board.entry(1, "GAME.ZIP", "A game");
  board.file("FILES/GAME.ZIP", 2048, oldDate());

  RunOptions closed;
  closed.closed = {0, 1, 2};
  const auto result = board.run(closed);
  EXPECT_EQ(result.status, 0);
  const std::string all = board.read("ALL.TXT");
  // The header is empty (the null device), not the area database; no console
  // text reached a list.
  EXPECT_TRUE(all.starts_with("\r\n -- List compiled on: ")) << all.substr(0, 200);
  for (const char* list : {"ALL.TXT", "NEW.TXT", "SUM.TXT", "DIR.TXT"}) {
    EXPECT_EQ(board.read(list).find("DORANTEK - ZOR"), std::string::npos) << list;
    EXPECT_EQ(board.read(list).find("Filearea: "), std::string::npos) << list;
  }
}

TEST(HostStops, ASecondRunOfTheSameBoardStopsWith5AndTheFirstWritesOneRunsLists) {
  const auto build = [](FixtureBoard& board) {
    for (int n = 1; n <= 200; ++n) {
      board.area(n, "Area number " + std::to_string(n) + " with a long name", "FILES\\");
      board.entry(n, "GAME.ZIP", "A game");
    }
    board.file("FILES/GAME.ZIP", 2048, oldDate());
  };
  FixtureBoard reference;
  build(reference);
  ASSERT_EQ(reference.run().status, 0);

  FixtureBoard board;
  build(board);
  // The first run waits in a console write once a page is unread, holding the
  // board all the while.
  StartedDorantek first(board.root());
  ASSERT_TRUE(first.readConsoleUntil("1 - Area number 1 "));
  // One run only: the harness's second pass would restore the board's files
  // under the first run's feet.
  RunOptions once;
  once.args = {"--jobs", "1"};
  const auto second = board.run(once);
  EXPECT_EQ(second.status, 5);
  EXPECT_TRUE(
      classicConsole(second.err).ends_with("Another dorantek run is compiling this board.\n"))
      << second.err;
  EXPECT_EQ(second.out, "");
  const auto result = first.finish();
  EXPECT_EQ(result.status, 0);
  for (const char* list : {"ALL.TXT", "NEW.TXT", "SUM.TXT", "DIR.TXT"}) {
    EXPECT_EQ(board.read(list), reference.read(list)) << list;
  }
  // Once the first has ended, the board is free again.
  EXPECT_EQ(board.run().status, 0);
}

// The lock is the board's, not the file behind the name Dorantek.cfg: a run
// started after an editor saved the configuration anew (a new file renamed
// over the old one) under a running one is refused all the same, and the
// first run's files, which it made under names of its own, are its own.
TEST(HostStops, ARunAfterTheConfigurationWasSavedAnewIsRefusedAsAnother) {
  const auto build = [](FixtureBoard& board) {
    for (int n = 1; n <= 200; ++n) {
      board.area(n, "Area number " + std::to_string(n) + " with a long name", "FILES\\");
      board.entry(n, "GAME.ZIP", "A game");
    }
    board.file("FILES/GAME.ZIP", 2048, oldDate());
  };
  FixtureBoard reference;
  build(reference);
  ASSERT_EQ(reference.run().status, 0);

  FixtureBoard board;
  build(board);
  StartedDorantek first(board.root());
  ASSERT_TRUE(first.readConsoleUntil("1 - Area number 1 "));
  board.text("Dorantek.cfg.saved", board.read("Dorantek.cfg"));
  std::error_code renamed;
  std::filesystem::rename(board.path("Dorantek.cfg.saved"), board.path("Dorantek.cfg"), renamed);
  if (renamed) {
    first.finish();
    GTEST_SKIP() << "this host does not rename over an open file: " << renamed.message();
  }
  RunOptions once;
  once.args = {"--jobs", "1"};
  const auto second = board.run(once);
  EXPECT_EQ(second.status, 5);
  EXPECT_TRUE(
      classicConsole(second.err).ends_with("Another dorantek run is compiling this board.\n"))
      << second.err;
  const auto result = first.finish();
  EXPECT_EQ(result.status, 0);
  for (const char* list : {"ALL.TXT", "NEW.TXT", "SUM.TXT", "DIR.TXT"}) {
    EXPECT_EQ(board.read(list), reference.read(list)) << list;
  }
  EXPECT_EQ(testing_support::pendingListsBelow(board.root()), std::vector<std::string>{});
}

}  // namespace
