// How a POSIX host's lists are replaced: each list is written beside the old
// one under a hidden name and put in its place only once the run is complete,
// keeping its permissions, its links and its spelling; what cannot be replaced
// that way is written in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "boardkit.h"
#include "support/board.h"
#include "support/snapshot.h"
#include "support/specialfiles.h"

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
  // The first pass takes names that are gone or differ, the second only names absent from
  // `before`, so no name comes out twice. With before {A:1, B:2} and after {B:3, C:4} the result
  // is A, B, C.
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

// Tells the two ways of publishing apart: a rename puts another file, with its own inode, under
// the name, while writing in place keeps the old inode.
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  // An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a function
  // that returns one. If stat fails, the zeroed struct gives inode 0 and the test, already marked
  // failed, goes on.
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

TEST(Publish, ACompleteRunReplacesEachListKeepingItsModeAndItsLink) {
  const auto fresh = freshLists(fill);
  FixtureBoard board;
  fill(board);
  yesterdaysLists(board);
  // The three modes differ from each other, so a mode carried over to the wrong list would show.
  // NEW.TXT has none here because it becomes a link below.
  const std::map<std::string, fs::perms> modes = {
      {"ALL.TXT", fs::perms(0640)}, {"DIR.TXT", fs::perms(0600)}, {"SUM.TXT", fs::perms(0604)}};
  for (const auto& [name, mode] : modes) fs::permissions(board.path(name), mode);
  // The new-files list is a link to a file elsewhere on the board.
  fs::create_directories(board.path("KEPT"));
  boardkit::writeFile(board.path("KEPT/NEWFILES.TXT"), "Yesterday's new files\r\n");
  // The old file has to go first, as create_symlink fails on a name that exists. The link's
  // relative target is resolved from the link's own directory, not from the working directory.
  fs::remove(board.path("NEW.TXT"));
  fs::create_symlink("KEPT/NEWFILES.TXT", board.path("NEW.TXT"));

  const auto result = board.run();
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  for (const char* name : kFixtureLists) EXPECT_EQ(board.read(name), fresh.at(name)) << name;
  EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
  for (const auto& [name, mode] : modes) {
    EXPECT_EQ(fs::status(board.path(name)).permissions(), mode) << name;
  }
  // The right bytes under NEW.TXT are not enough: a rename over the link itself would give them
  // too, but would leave a plain file there and yesterday's text in KEPT. Asserted, because
  // read_symlink throws on anything but a link.
  ASSERT_TRUE(fs::is_symlink(board.path("NEW.TXT")));
  EXPECT_EQ(fs::read_symlink(board.path("NEW.TXT")), "KEPT/NEWFILES.TXT");
  EXPECT_EQ(board.read("KEPT/NEWFILES.TXT"), fresh.at("NEW.TXT"));
}

TEST(Publish, AListWithASecondHardLinkIsWrittenInPlaceForBothNames) {
  const auto fresh = freshLists(fill);
  FixtureBoard board;
  fill(board);
  yesterdaysLists(board);
  // A rename over ALL.TXT would part the two names and leave ALLFILES.BAK with yesterday's bytes.
  // Only writing into the shared inode updates both.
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
  // A further output there, as a list is.
  board.text("cat.json", "yesterday's catalogue");
  std::map<std::string, ino_t> inodes;
  for (const char* name : kFixtureLists) inodes[name] = inodeOf(board.path(name));
  inodes["cat.json"] = inodeOf(board.path("cat.json"));
  ASSERT_EQ(::chmod(board.root().c_str(), 0555), 0);
  RunOptions options;
  options.withoutPermissionOverride = true;
  options.args = {"--json", "cat.json"};
  const auto result = board.run(options);
  ::chmod(board.root().c_str(), 0755);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  for (const char* name : kFixtureLists) {
    EXPECT_EQ(board.read(name), fresh.at(name)) << name;
    EXPECT_EQ(inodeOf(board.path(name)), inodes.at(name)) << name;
  }
  EXPECT_TRUE(board.read("cat.json").starts_with("{\n  \"generator\"")) << board.read("cat.json");
  EXPECT_EQ(inodeOf(board.path("cat.json")), inodes.at("cat.json"));
  EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
}

// The manifest is read while its new version is written, so it is never
// written in place: of a file with two names, the name the run was given takes
// the new version and the other keeps last night's, as a copy kept by a link
// would.
TEST(Publish, AManifestWithASecondHardLinkIsReplacedUnderItsOwnNameOnly) {
  FixtureBoard board;
  fill(board);
  RunOptions options;
  options.args = {"--manifest", "m.txt", "--announce", "a.txt"};
  ASSERT_EQ(board.run(options).status, 0);
  const std::string lastNight = board.read("m.txt");
  fs::create_hard_link(board.path("m.txt"), board.path("m.bak"));
  board.entry(2, "TONIGHT.ZIP", "Arrived tonight");
  board.file("GAMES/TONIGHT.ZIP", 1024, oldDate());

  const auto result = board.run(options);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(board.read("m.bak"), lastNight);
  EXPECT_EQ(fs::hard_link_count(board.path("m.txt")), 1u);
  EXPECT_NE(board.read("m.txt").find("\n2\tTONIGHT.ZIP\t1\t1024\t"), std::string::npos)
      << board.read("m.txt");
  // Last night's was read whole: only the file that arrived is announced.
  const std::string announced = board.read("a.txt");
  EXPECT_NE(announced.find("  TONIGHT.ZIP"), std::string::npos) << announced;
  EXPECT_EQ(announced.find("DOOM.ZIP"), std::string::npos) << announced;
  EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
}

// Nor is a manifest whose directory takes no new file written in place, as a
// list or another output there would be: the run stops at its create, before
// any area, and every file keeps last night's bytes.
TEST(Publish, AManifestInADirectoryThatTakesNoNewFileStopsWith5AndKeepsEveryFile) {
  if (!testing_support::canRunWithoutPermissionOverride()) {
    GTEST_SKIP() << "root here cannot give up the capabilities that pass permission bits";
  }
  FixtureBoard board;
  fill(board);
  fs::create_directories(board.path("kept"));
  RunOptions options;
  options.args = {"--manifest", "kept/m.txt", "--json", "kept/cat.json"};
  ASSERT_EQ(board.run(options).status, 0);
  board.entry(2, "TONIGHT.ZIP", "Arrived tonight");
  board.file("GAMES/TONIGHT.ZIP", 1024, oldDate());
  const auto before = contentsBelow(board.root());

  ASSERT_EQ(::chmod(board.path("kept").c_str(), 0555), 0);
  options.withoutPermissionOverride = true;
  const auto result = board.run(options);
  ::chmod(board.path("kept").c_str(), 0755);
  EXPECT_EQ(result.status, 5) << result.err;
  EXPECT_EQ(result.out, "Runtime error 005 at create kept/m.txt.\n");
  EXPECT_EQ(changedBetween(before, contentsBelow(board.root())), std::vector<std::string>{});
  EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
}

TEST(Publish, AListWithoutWritePermissionStopsWith5AtItsCreateAndKeepsEveryList) {
  if (!testing_support::canRunWithoutPermissionOverride()) {
    GTEST_SKIP() << "root here cannot give up the capabilities that pass permission bits";
  }
  // One board for each list, with only that list read-only, so the stop is tried at every list's
  // create in turn and the other lists must survive it too.
  for (const char* name : kFixtureLists) {
    SCOPED_TRACE(name);
    FixtureBoard board;
    fill(board);
    yesterdaysLists(board);
    fs::permissions(board.path(name), fs::perms(0444));
    // Taken after the mode change, because a snapshot holds modes as well as bytes and would
    // otherwise count the test's own change.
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

// What a killed run left is what its record names: the next run, whatever its
// options, removes those names where each is still an ordinary file under a
// temporary name of a run, and nothing else: not a link (nor what it leads to),
// not a directory, not a file the record names that has no such name, not a
// file of that form that the record does not name.
TEST(Publish, TheNextRunRemovesWhatAKilledRunRecordedAndNothingElse) {
  const auto fresh = freshLists(fill);
  ScratchDir elsewhere;
  const std::string outside = elsewhere / "OUTSIDE.TXT";
  boardkit::writeFile(outside, "Not the board's\r\n");
  FixtureBoard board;
  fill(board);
  yesterdaysLists(board);
  fs::create_directories(board.path("web"));
  const std::string left = ".dorantek-00112233445566ff-";
  const std::vector<std::string> removed = {left + "1", "web/" + left + "2"};
  const std::vector<std::string> kept = {left + "3",            // a link
                                         left + "4",            // a directory
                                         "ALL.TXT",             // no temporary name
                                         left + "5",            // not recorded
                                         "web/" + left + "6"};  // a link to a directory
  for (const std::string& name : removed) boardkit::writeFile(board.path(name), "half a list");
  fs::create_symlink(outside, board.path(left + "3"));
  fs::create_directory(board.path(left + "4"));
  boardkit::writeFile(board.path(left + "5"), "another run's, still going");
  fs::create_directory_symlink(elsewhere.path(), board.path("web/" + left + "6"));
  std::string record =
      "dorantek: the temporary files of a run of this board, each ended by a NUL byte\n";
  for (const std::string& name :
       {removed[0], removed[1], kept[0], kept[1], kept[2], kept[4], std::string("gone")}) {
    record.append(name).push_back('\0');
  }
  board.text(".dorantek-temporaries", record);
  const auto before = contentsBelow(elsewhere.path());

  RunOptions options;
  options.args = {"--json", "cat.json"};  // options the killed run did not have
  const auto result = board.run(options);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  for (const std::string& name : removed) EXPECT_FALSE(fs::exists(board.path(name))) << name;
  for (const std::string& name : kept) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(board.path(name)))) << name;
  }
  EXPECT_TRUE(fs::is_symlink(board.path(left + "3")));
  EXPECT_EQ(contentsBelow(elsewhere.path()), before);
  EXPECT_FALSE(fs::exists(board.path(".dorantek-temporaries")));
  for (const char* name : kFixtureLists) EXPECT_EQ(board.read(name), fresh.at(name)) << name;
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
  // Only its temporary files, and the record that names them, are left.
  auto after = contentsBelow(board.root());
  ASSERT_NE(after.find(".dorantek-temporaries"), after.end());
  std::erase_if(after, [](const auto& entry) {
    const std::string name = fs::path(entry.first).filename().string();
    return testing_support::isTemporaryName(name) || name == ".dorantek-temporaries";
  });
  EXPECT_EQ(after, before);

  const auto result = board.run();
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
  EXPECT_NE(board.read("ALL.TXT").find("Area number 200"), std::string::npos);
}

// A rename that fails midway (the summary turned into a directory while the
// run wrote it) stops the run with its error: the lists renamed before it are
// published, the rest keep their old content, the console says which, and
// nothing is removed: the site of the run before keeps every page it links.
TEST(Publish, ARenameThatFailsMidwaySaysWhatWasPublishedAndRemovesNothing) {
  FixtureBoard board;
  fill(board);
  yesterdaysLists(board);
  RunOptions site;
  site.args = {"--site", "web"};
  ASSERT_EQ(board.run(site).status, 0);
  ASSERT_TRUE(fs::exists(board.path("web/area-2.html")));
  const auto siteBefore = contentsBelow(board.path("web"));
  const std::string oldDirectoryList = board.read("DIR.TXT");
  // Tonight the second area is gone, and the header comes through a FIFO,
  // which holds the run while the summary becomes a directory.
  fs::remove(board.path("FILEAREA.2"));
  fs::remove(board.path("HEAD.TXT"));
  ASSERT_TRUE(testing_support::makeFifo(board.path("HEAD.TXT")));
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fs::remove(board.path("SUM.TXT"));
    fs::create_directory(board.path("SUM.TXT"));
    const int fd = ::open(board.path("HEAD.TXT").c_str(), O_WRONLY);
    if (fd < 0) return;
    (void)!::write(fd, "Tonight's header\r\n", 18);
    ::close(fd);
  });
  const auto result = board.run(site);
  writer.join();
  EXPECT_EQ(result.status, 5) << result.err;
  EXPECT_EQ(result.out, "Runtime error 005 at rename .\\SUM.TXT.\n");
  const std::vector<std::string> lines = testing_support::diagnosticLines(result.err);
  ASSERT_EQ(lines.size(), 3u) << result.err;
  EXPECT_TRUE(lines[0].starts_with("dorantek: cannot rename ")) << lines[0];
  EXPECT_EQ(lines[1], "dorantek: published before the failure: .\\ALL.TXT and .\\NEW.TXT.");
  // The site's six files and the search's four: its page, its table, a words
  // file and a rows file.
  EXPECT_EQ(lines[2], "dorantek: kept as they were: .\\SUM.TXT, .\\DIR.TXT and 10 files in web.");
  EXPECT_TRUE(board.read("ALL.TXT").starts_with("Tonight's header\r\n"));
  EXPECT_EQ(board.read("DIR.TXT"), oldDirectoryList);
  EXPECT_TRUE(fs::is_directory(board.path("SUM.TXT")));
  EXPECT_EQ(contentsBelow(board.path("web")), siteBefore);
  EXPECT_EQ(pendingListsBelow(board.root()), std::vector<std::string>{});
}

// The site writes no file of its own through a link: one planted where it
// would write any of its files (a page it plans, a further page of an area,
// its manifest, a piece of its search index, written tonight or not) stops the
// run before anything is made, with error 5 at that
// file and a line that names the link; the file it leads to keeps its bytes.
// The site's directory itself may be a link.
TEST(Publish, ALinkWhereTheSiteWouldWriteStopsTheRunBeforeAnythingIsMade) {
  for (const char* name : {"index.html", "area-1-2.html", ".dorantek-site", "search.json",
                           "search-rows-0.txt", "search-words-7.txt"}) {
    SCOPED_TRACE(name);
    ScratchDir elsewhere;
    const std::string outside = elsewhere / "secret.txt";
    boardkit::writeFile(outside, "the sysop's own");
    fs::permissions(outside, fs::perms(0600));
    FixtureBoard board;
    fill(board);
    yesterdaysLists(board);
    fs::create_directories(board.path("web"));
    fs::create_symlink(outside, board.path(std::string("web/") + name));
    const auto before = contentsBelow(board.root());
    RunOptions site;
    site.args = {"--site", "web"};
    const auto result = board.run(site);
    EXPECT_EQ(result.status, 5) << result.err;
    EXPECT_EQ(result.out, "Runtime error 005 at create web/" + std::string(name) + ".\n");
    EXPECT_TRUE(result.err.ends_with("(web/" + std::string(name) +
                                     "): It is a symbolic link, and the site writes no file "
                                     "through one.\n"))
        << result.err;
    EXPECT_EQ(testing_support::readFile(outside), "the sysop's own");
    EXPECT_EQ(contentsBelow(board.root()), before);
  }

  ScratchDir elsewhere;
  FixtureBoard board;
  fill(board);
  fs::create_directory_symlink(elsewhere.path(), board.path("web"));
  RunOptions site;
  site.args = {"--site", "web"};
  ASSERT_EQ(board.run(site).status, 0);
  EXPECT_TRUE(fs::is_symlink(board.path("web")));
  EXPECT_TRUE(fs::exists(elsewhere / "index.html"));
}

// Every name the host takes publishes: the temporary names do not grow with
// the names of the files.
TEST(Publish, AListOrAnOutputOfTheLongestNamesPublishes) {
  const std::string list = std::string(246, 'L') + ".TXT";
  const std::string output = std::string(245, 'o') + ".json";
  FixtureBoard board;
  board.config(
      {"100", "10", list, "DIR.TXT", "NEW.TXT", "SUM.TXT", "HEAD.TXT", "FOOT.TXT", ".", ".", "."});
  fill(board);
  RunOptions options;
  options.args = {"--json", output};
  const auto result = board.run(options);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(board.read(list).starts_with("Header line\r\n"));
  EXPECT_TRUE(board.read(output).starts_with("{\n"));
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
  // The directory is read rather than a name opened, since only its entries show the spelling kept
  // on disk. A second ALL.TXT beside all.txt would make two spellings and fail the comparison.
  for (const auto& entry : fs::directory_iterator(board.root())) {
    std::string name = entry.path().filename().string();
    std::string folded = name;
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char above 127 may be.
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
  // /dev/full opens normally and refuses every write for lack of space, so the create succeeds and
  // the failure can only come from writing.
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
    // Names that exist only after the run count as changes too, so page.html and cat.json must not
    // appear in the last case. Comparing with an empty vector makes a failure print the names
    // concerned.
    EXPECT_EQ(changedBetween(before, contentsBelow(board.root())), std::vector<std::string>{})
        << result.out << result.err;
  }
}

// Every further output, beside the lists and in directories of their own.
const std::vector<std::string> kEveryOutput = {
    "--utf8",     "u8",         "--html",   "web/page.html", "--json",
    "cat.json",   "--atom",     "feed.xml", "--zip",         "--report",
    "health.txt", "--manifest", "m.txt",    "--announce",    "a.txt"};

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
    // that names the second area, the manifest and the announcement in a file
    // that arrived.
    board.area(2, "Games tonight", "GAMES\\");
    board.entry(2, "TONIGHT.ZIP", "Arrived tonight");
    board.file("GAMES/TONIGHT.ZIP", 1024, oldDate());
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
