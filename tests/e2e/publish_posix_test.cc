// How a POSIX host's lists are replaced: each list is written beside the old
// one under a hidden name and put in its place only once the run is complete,
// keeping its permissions, its links and its spelling; what cannot be replaced
// that way is written in place.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "boardkit.h"
#include "support/board.h"
#include "support/snapshot.h"

namespace {

namespace fs = std::filesystem;
using testing_support::contentsBelow;
using testing_support::daysAgo;
using testing_support::FixtureBoard;
using testing_support::freshLists;
using testing_support::kFixtureLists;
using testing_support::oldDate;
using testing_support::pendingListsBelow;
using testing_support::RunOptions;
using testing_support::ScratchDir;
using testing_support::StartedDorantek;
using testing_support::yesterdaysLists;

// Two areas, one old file and one new one.
void fill(FixtureBoard& board) {
  board.area(1, "General", "FILES\\");
  board.area(2, "Games", "GAMES\\");
  board.entry(1, "OLD.ZIP", "An old file");
  board.entry(1, "FRESH.ZIP", "A new file");
  board.entry(2, "DOOM.ZIP", "A game");
  board.file("FILES/OLD.ZIP", 4096, oldDate());
  board.file("FILES/FRESH.ZIP", 2048, daysAgo(0));
  board.file("GAMES/DOOM.ZIP", 8192, oldDate());
}

// The names whose bytes or mode differ between two snapshots, or that only one has.
std::vector<std::string> changedBetween(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  for (const auto& [name, contents] : before) {
    const auto now = after.find(name);
    if (now == after.end() || now->second != contents) out.push_back(name);
  }
  for (const auto& [name, contents] : after) {
    if (!before.contains(name)) out.push_back(name);
  }
  return out;
}

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

TEST(Publish, ACompleteRunReplacesEachListKeepingItsModeAndItsLink) {
  const auto fresh = freshLists(fill);
  FixtureBoard board;
  fill(board);
  yesterdaysLists(board);
  const std::map<std::string, fs::perms> modes = {
      {"ALL.TXT", fs::perms(0640)}, {"DIR.TXT", fs::perms(0600)}, {"SUM.TXT", fs::perms(0604)}};
  for (const auto& [name, mode] : modes) fs::permissions(board.path(name), mode);
  // The new-files list is a link to a file elsewhere on the board.
  fs::create_directories(board.path("KEPT"));
  boardkit::writeFile(board.path("KEPT/NEWFILES.TXT"), "Yesterday's new files\r\n");
  fs::remove(board.path("NEW.TXT"));
  fs::create_symlink("KEPT/NEWFILES.TXT", board.path("NEW.TXT"));

  const auto result = board.run();
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  for (const char* name : kFixtureLists) EXPECT_EQ(board.read(name), fresh.at(name)) << name;
  EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
  for (const auto& [name, mode] : modes) {
    EXPECT_EQ(fs::status(board.path(name)).permissions(), mode) << name;
  }
  ASSERT_TRUE(fs::is_symlink(board.path("NEW.TXT")));
  EXPECT_EQ(fs::read_symlink(board.path("NEW.TXT")), "KEPT/NEWFILES.TXT");
  EXPECT_EQ(board.read("KEPT/NEWFILES.TXT"), fresh.at("NEW.TXT"));
}

TEST(Publish, AListWithASecondHardLinkIsWrittenInPlaceForBothNames) {
  const auto fresh = freshLists(fill);
  FixtureBoard board;
  fill(board);
  yesterdaysLists(board);
  fs::create_hard_link(board.path("ALL.TXT"), board.path("ALLFILES.BAK"));
  const ino_t before = inodeOf(board.path("ALL.TXT"));

  const auto result = board.run();
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(board.read("ALL.TXT"), fresh.at("ALL.TXT"));
  EXPECT_EQ(board.read("ALLFILES.BAK"), fresh.at("ALL.TXT"));
  EXPECT_EQ(inodeOf(board.path("ALL.TXT")), before);
  EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
}

TEST(Publish, ListsInADirectoryThatTakesNoNewFileAreWrittenInPlace) {
  if (!testing_support::canRunWithoutPermissionOverride()) {
    GTEST_SKIP() << "root here cannot give up the capabilities that pass permission bits";
  }
  const auto fresh = freshLists(fill);
  FixtureBoard board;
  fill(board);
  yesterdaysLists(board);
  std::map<std::string, ino_t> inodes;
  for (const char* name : kFixtureLists) inodes[name] = inodeOf(board.path(name));
  ASSERT_EQ(::chmod(board.root().c_str(), 0555), 0);
  RunOptions options;
  options.withoutPermissionOverride = true;
  const auto result = board.run(options);
  ::chmod(board.root().c_str(), 0755);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  for (const char* name : kFixtureLists) {
    EXPECT_EQ(board.read(name), fresh.at(name)) << name;
    EXPECT_EQ(inodeOf(board.path(name)), inodes.at(name)) << name;
  }
  EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
}

TEST(Publish, AListWithoutWritePermissionStopsWith5AtItsCreateAndKeepsEveryList) {
  if (!testing_support::canRunWithoutPermissionOverride()) {
    GTEST_SKIP() << "root here cannot give up the capabilities that pass permission bits";
  }
  for (const char* name : kFixtureLists) {
    SCOPED_TRACE(name);
    FixtureBoard board;
    fill(board);
    yesterdaysLists(board);
    fs::permissions(board.path(name), fs::perms(0444));
    const auto before = contentsBelow(board.root());
    RunOptions options;
    options.withoutPermissionOverride = true;
    const auto result = board.run(options);
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.out, "Runtime error 005 at create .\\" + std::string(name) + ".\n");
    EXPECT_EQ(contentsBelow(board.root()), before);
    EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
  }
}

TEST(Publish, WhatAKilledRunLeftUnderATemporaryNameIsReplacedNeverFollowed) {
  const auto fresh = freshLists(fill);
  const struct {
    const char* what;
    bool link;
  } cases[] = {{"a file", false}, {"a link to a file elsewhere", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir elsewhere;
    const std::string outside = elsewhere / "OUTSIDE.TXT";
    boardkit::writeFile(outside, "Not the board's\r\n");
    FixtureBoard board;
    fill(board);
    yesterdaysLists(board);
    for (const char* name : kFixtureLists) {
      const std::string left = board.path("." + std::string(name) + ".dorantek-new");
      if (c.link) {
        fs::create_symlink(outside, left);
      } else {
        boardkit::writeFile(left, "Half a list from a killed run");
        fs::permissions(left, fs::perms(0400));
      }
    }

    const auto result = board.run();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    for (const char* name : kFixtureLists) EXPECT_EQ(board.read(name), fresh.at(name)) << name;
    EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
    EXPECT_EQ(testing_support::readFile(outside), "Not the board's\r\n");
  }
}

TEST(Publish, AKilledRunLeavesYesterdaysListsAndTheNextRunCompletes) {
  FixtureBoard board;
  fill(board);
  // Areas enough that the console's pipe fills while the test does not read it:
  // the binary is still in the areas when it is killed.
  for (int n = 3; n <= 200; ++n) {
    board.area(n, "Area number " + std::to_string(n), "FILES\\");
    board.entry(n, "OLD.ZIP", "An old file");
  }
  yesterdaysLists(board);
  const auto before = contentsBelow(board.root());

  {
    StartedDorantek running(board.root());
    ASSERT_TRUE(running.readConsoleUntil("\n1 - General"));
    ASSERT_TRUE(running.signal(SIGKILL));
    const auto result = running.finish();
    EXPECT_EQ(result.status, 128 + SIGKILL);
  }
  auto after = contentsBelow(board.root());
  std::erase_if(after, [](const auto& entry) { return entry.first.ends_with(".dorantek-new"); });
  EXPECT_EQ(after, before);

  const auto result = board.run();
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
  EXPECT_NE(board.read("ALL.TXT").find("Area number 200"), std::string::npos);
}

TEST(Publish, YesterdaysListInAnotherCaseIsReplacedUnderItsOwnSpelling) {
  const auto fresh = freshLists(fill);
  FixtureBoard board;
  fill(board);
  yesterdaysLists(board);
  fs::rename(board.path("ALL.TXT"), board.path("all.txt"));

  const auto result = board.run();
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  std::vector<std::string> spellings;
  for (const auto& entry : fs::directory_iterator(board.root())) {
    std::string name = entry.path().filename().string();
    std::string folded = name;
    for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (folded == "all.txt") spellings.push_back(name);
  }
  EXPECT_EQ(spellings, std::vector<std::string>{"all.txt"});
  EXPECT_EQ(board.read("all.txt"), fresh.at("ALL.TXT"));
  EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
}

// An output that fails only once every list is complete, at its own end: the
// lists stay as they were, byte for byte, as every other output does.
TEST(Publish, AnOutputThatFailsAtItsEndLeavesEveryListAsItWas) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"a full report", {"--report", "/dev/full"}, 101},
      {"a full catalogue", {"--json", "/dev/full"}, 101},
      {"a full catalogue after the archives", {"--zip", "--json", "/dev/full"}, 101},
      {"a full report after the archives", {"--zip", "--report", "/dev/full"}, 101},
      {"a full report beside a page and a catalogue",
       {"--html", "page.html", "--json", "cat.json", "--report", "/dev/full"},
       101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureBoard board;
    fill(board);
    yesterdaysLists(board);
    const auto before = contentsBelow(board.root());
    RunOptions options;
    options.args = c.args;
    const auto result = board.run(options);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_EQ(changedBetween(before, contentsBelow(board.root())), std::vector<std::string>{})
        << result.out << result.err;
  }
}

// Every further output, beside the lists and in directories of their own.
const std::vector<std::string> kEveryOutput = {"--utf8", "u8",       "--html",    "web/page.html",
                                               "--json", "cat.json", "--atom",    "feed.xml",
                                               "--zip",  "--report", "health.txt"};

// A stop of each kind, with yesterday's lists and outputs in place, leaves every
// one of them byte for byte and mode for mode, and no temporary file.
TEST(Publish, AStopLeavesEveryListAndOutputAsItWasAndNoTemporaryFile) {
  enum class Stop { kRun, kSignal };
  const struct {
    const char* what;
    Stop how;
    std::function<void(FixtureBoard&)> arrange;
    std::vector<std::string> moreArgs;
    int status;
  } cases[] = {
      {"no header", Stop::kRun, [](FixtureBoard& b) { fs::remove(b.path("HEAD.TXT")); }, {}, 1},
      {"no footer", Stop::kRun, [](FixtureBoard& b) { fs::remove(b.path("FOOT.TXT")); }, {}, 1},
      {"a full device at the end", Stop::kRun, [](FixtureBoard&) {}, {"--atom", "/dev/full"}, 101},
      {"an output's directory gone",
       Stop::kRun,
       [](FixtureBoard& b) { fs::remove_all(b.path("web")); },
       {},
       3},
      {"a break", Stop::kSignal, [](FixtureBoard&) {}, {}, 255},
      {"a termination", Stop::kSignal, [](FixtureBoard&) {}, {}, 143},
      {"a hang-up", Stop::kSignal, [](FixtureBoard&) {}, {}, 129},
  };
  const std::map<int, int> signalOf = {{255, SIGINT}, {143, SIGTERM}, {129, SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureBoard board;
    fill(board);
    // Areas enough that the console's pipe fills while the test does not read
    // it: the binary is still in the areas when the signal comes.
    for (int n = 3; n <= 200; ++n) {
      board.area(n, "Area number " + std::to_string(n), "FILES\\");
      board.entry(n, "OLD.ZIP", "An old file");
    }
    fs::create_directories(board.path("web"));
    RunOptions options;
    options.args = kEveryOutput;
    ASSERT_EQ(board.run(options).status, 0);
    fs::permissions(board.path("ALL.TXT"), fs::perms(0640));
    fs::permissions(board.path("cat.json"), fs::perms(0600));
    // Tonight's lists and outputs would differ from yesterday's in every byte
    // that names the second area.
    board.area(2, "Games tonight", "GAMES\\");
    c.arrange(board);
    const auto before = contentsBelow(board.root());

    // An option given already takes the case's value instead.
    for (std::size_t i = 0; i + 1 < c.moreArgs.size(); i += 2) {
      const auto given = std::find(options.args.begin(), options.args.end(), c.moreArgs[i]);
      if (given != options.args.end() && given + 1 != options.args.end()) {
        given[1] = c.moreArgs[i + 1];
      } else {
        options.args.insert(options.args.end(), c.moreArgs.begin() + static_cast<std::ptrdiff_t>(i),
                            c.moreArgs.begin() + static_cast<std::ptrdiff_t>(i + 2));
      }
    }
    testing_support::RunResult result;
    if (c.how == Stop::kSignal) {
      StartedDorantek running(board.root(), options);
      ASSERT_TRUE(running.readConsoleUntil("\n1 - General"));
      ASSERT_TRUE(running.signal(signalOf.at(c.status)));
      result = running.finish();
    } else {
      result = board.run(options);
    }
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_EQ(changedBetween(before, contentsBelow(board.root())), std::vector<std::string>{})
        << result.out << result.err;
    EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
  }
}

}  // namespace
