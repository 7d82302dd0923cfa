// How a run is published, on the in-memory host: a stop request before the
// commit point leaves every file as it was, one after it is taken after the
// run, which is complete; every file published by rename reaches the disk
// before the first rename and its directory after the last; removals come
// after every rename.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "boardkit.h"
#include "support/memoryhost.h"

namespace {

using testing_support::FixedClock;
using testing_support::MemoryConsole;
using testing_support::MemoryEntry;
using testing_support::MemoryFileSystem;

const dorantek::DateTime kNow{1992, 3, 5, 10, 0, 0};

// A board of two areas with a file each, its lists in LISTS, and yesterday's
// lists and outputs; `area` names the second area.
void makeBoard(MemoryFileSystem& fileSystem, const std::string& area = "Games",
               bool secondArea = true) {
  fileSystem.setNow(dorantek::stampOfFileTime(kNow));
  fileSystem.addFile("Dorantek.cfg",
                     "100\r\n14\r\nALL.TXT\r\nDIR.TXT\r\nNEW.TXT\r\nSUM.TXT\r\nHEAD.TXT\r\n"
                     "FOOT.TXT\r\nLISTS\\\r\nLISTS\\\r\nLISTS\\\r\n");
  fileSystem.addFile("HEAD.TXT", "Head\r\n");
  fileSystem.addFile("FOOT.TXT", "Foot\r\n");
  std::string areas = boardkit::areaRecord("General", "FILES\\", 10);
  if (secondArea) areas += boardkit::areaRecord(area, "GAMES\\", 10);
  fileSystem.addFile("Filearea.bbs", areas);
  fileSystem.addFile("FILEAREA.1", boardkit::fileRecord("A.ZIP", "A file"));
  if (secondArea) fileSystem.addFile("FILEAREA.2", boardkit::fileRecord("B.ZIP", "Another"));
  fileSystem.addFile("FILES\\A.ZIP", std::string(2048, 'a'), dorantek::stampOfFileTime(kNow));
  fileSystem.addFile("GAMES\\B.ZIP", std::string(4096, 'b'), 1);
  for (const char* list : {"ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT"}) {
    fileSystem.addFile(std::string("LISTS\\") + list, std::string("yesterday's ") + list);
  }
  fileSystem.addHostDirectory("web");
  fileSystem.addHostFile("web/page.html", "yesterday's page");
  fileSystem.addHostDirectory("u8");
}

const std::vector<std::string_view> kOutputs = {
    "--jobs", "1",  "--html",     "web/page.html", "--json",     "cat.json",
    "--utf8", "u8", "--manifest", "m.txt",         "--announce", "a.txt"};

int run(MemoryFileSystem& fileSystem, MemoryConsole& console,
        const std::vector<std::string_view>& args = kOutputs) {
  FixedClock clock(kNow);
  dorantek::Platform platform{fileSystem, console, clock};
  return dorantek::runProgram(platform, args);
}

// Every entry but the board's lock file, which a run makes whether it stops or not.
std::map<std::string, MemoryEntry> snapshotOf(const MemoryFileSystem& fileSystem) {
  auto entries = fileSystem.snapshot();
  entries.erase(".dorantek-lock");
  return entries;
}

// The keys of the entries that differ between two snapshots, or that one lacks.
std::vector<std::string> changedBetween(const std::map<std::string, MemoryEntry>& before,
                                        const std::map<std::string, MemoryEntry>& after) {
  std::vector<std::string> changed;
  for (const auto& [key, entry] : before) {
    const auto now = after.find(key);
    if (now == after.end() || !(now->second == entry)) changed.push_back(key);
  }
  for (const auto& [key, entry] : after) {
    if (before.count(key) == 0) changed.push_back(key);
  }
  return changed;
}

constexpr std::string_view kLate =
    "dorantek: the stop request came after the run was published; the run is complete.\n";

// The call to the console at which a request arrives, every one from the
// first to the last a run makes: up to the commit point the run stops as
// ever, and publishes nothing; from there on it is complete, says so and ends
// with 0.
TEST(Publication, AStopRequestBeforeTheCommitPointPublishesNothingAndOneAfterItIsTakenAfter) {
  // Last night's manifest, which the run reads and a stopped run leaves as it is.
  MemoryFileSystem lastNight;
  makeBoard(lastNight);
  MemoryConsole lastConsole;
  ASSERT_EQ(run(lastNight, lastConsole), 0) << lastConsole.console;
  const std::string manifest = lastNight.entry("m.txt")->data;
  ASSERT_TRUE(manifest.starts_with("# dorantek manifest 1\n")) << manifest;
  const auto board = [&](MemoryFileSystem& fileSystem) {
    makeBoard(fileSystem);
    fileSystem.addHostFile("m.txt", manifest);
  };

  MemoryFileSystem counting;
  board(counting);
  MemoryConsole counted;
  ASSERT_EQ(run(counting, counted), 0) << counted.console;
  const long terminations = counted.terminationCalls;
  const long breaks = counted.breakCalls;
  ASSERT_GT(terminations, 2);
  ASSERT_GT(breaks, 2);
  const auto published = snapshotOf(counting);

  for (const bool isBreak : {false, true}) {
    for (long at = 1; at <= (isBreak ? breaks : terminations); ++at) {
      SCOPED_TRACE((isBreak ? "a break at call " : "a termination at call ") + std::to_string(at));
      MemoryFileSystem fileSystem;
      board(fileSystem);
      const auto before = snapshotOf(fileSystem);
      MemoryConsole console;
      (isBreak ? console.breakAt : console.terminationAt) = at;
      const int status = run(fileSystem, console);
      // The last look is the one after the commit point.
      const bool late = at == (isBreak ? breaks : terminations);
      if (!late) {
        EXPECT_EQ(status, isBreak ? 255 : 143) << console.console;
        EXPECT_TRUE(console.console.ends_with(isBreak ? "^C\n" : "Terminated.\n"))
            << console.console;
        EXPECT_EQ(changedBetween(before, snapshotOf(fileSystem)), std::vector<std::string>{});
        continue;
      }
      EXPECT_EQ(status, 0) << console.console;
      const std::size_t said = console.console.find(kLate);
      ASSERT_NE(said, std::string::npos) << console.console;
      // The closing line follows it, and nothing else does.
      const std::string closing = console.console.substr(said + kLate.size());
      EXPECT_TRUE(closing.starts_with("dorantek: 2 areas listed")) << closing;
      EXPECT_EQ(std::count(closing.begin(), closing.end(), '\n'), 1);
      EXPECT_EQ(console.console.find("^C"), std::string::npos);
      EXPECT_EQ(console.console.find("Terminated."), std::string::npos);
      // Everything published, as the run without a stop published it.
      for (const auto& [key, entry] : published) {
        const auto now = fileSystem.entry(key);
        EXPECT_TRUE(now && now->data == entry.data) << key;
      }
    }
  }
}

// The order of the publication: every file published by rename is flushed
// before the first rename, each directory after the last, and a stale page
// of the site and a stale piece of its search index are removed only after
// every rename.
TEST(Publication, FilesAreFlushedBeforeTheFirstRenameDirectoriesAfterAndRemovalsComeLast) {
  MemoryFileSystem fileSystem;
  makeBoard(fileSystem);
  std::vector<std::string_view> args = kOutputs;
  args.insert(args.end(), {"--site", "web/site"});
  MemoryConsole first;
  ASSERT_EQ(run(fileSystem, first, args), 0) << first.console;
  ASSERT_TRUE(fileSystem.entry("web/site/area-2.html"));

  // Tonight the second area is gone: its page is stale; and a rows file that
  // a larger board's run made last night is too.
  MemoryFileSystem tonight;
  makeBoard(tonight, "Games", false);
  for (const auto& [key, entry] : fileSystem.snapshot()) {
    if (!key.starts_with("web/site/") || entry.directory) continue;
    const bool manifest = key == "web/site/.dorantek-site";
    tonight.addHostFile(key, manifest ? entry.data + "search-rows-9.txt\n" : entry.data);
  }
  tonight.addHostFile("web/site/search-rows-9.txt", "0\t1\t1\tOLD.ZIP\t1\t01-01-90\t\t\tOld\n");
  const std::size_t before = tonight.journal().size();
  MemoryConsole console;
  ASSERT_EQ(run(tonight, console, args), 0) << console.console;
  EXPECT_FALSE(tonight.entry("web/site/area-2.html"));
  EXPECT_FALSE(tonight.entry("web/site/search-rows-9.txt"));
  EXPECT_TRUE(tonight.entry("web/site/search-rows-0.txt"));
  std::vector<std::string> journal = tonight.journal();
  journal.erase(journal.begin(), journal.begin() + static_cast<std::ptrdiff_t>(before));

  std::vector<std::string> flushedFiles;
  std::vector<std::string> replaced;  // temporary keys, in order
  std::vector<std::string> targets;
  std::size_t firstReplace = journal.size();
  std::size_t lastReplace = 0;
  for (std::size_t i = 0; i < journal.size(); ++i) {
    const std::string& line = journal[i];
    if (line.starts_with("replace ")) {
      const std::size_t space = line.find(' ', 8);
      replaced.push_back(line.substr(8, space - 8));
      targets.push_back(line.substr(space + 1));
      firstReplace = std::min(firstReplace, i);
      lastReplace = i;
    }
  }
  ASSERT_LT(firstReplace, journal.size());
  // The lists first, in their order, then the outputs.
  ASSERT_GE(targets.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(targets.begin(), targets.begin() + 4),
            (std::vector<std::string>{"lists/all.txt", "lists/new.txt", "lists/sum.txt",
                                      "lists/dir.txt"}));
  // The manifest, which the run read, last of all.
  EXPECT_EQ(targets.back(), "m.txt");
  for (std::size_t i = 0; i < firstReplace; ++i) {
    if (journal[i].starts_with("flush ")) flushedFiles.push_back(journal[i].substr(6));
  }
  for (const std::string& temporary : replaced) {
    EXPECT_NE(std::find(flushedFiles.begin(), flushedFiles.end(), temporary), flushedFiles.end())
        << temporary << " was not flushed before the first rename";
  }
  // Each directory that took a file, after the last rename; the removals of
  // the stale files after that.
  std::vector<std::string> directoriesAfter;
  std::size_t lastDirectoryFlush = 0;
  std::vector<std::size_t> removals;
  for (std::size_t i = 0; i < journal.size(); ++i) {
    if (journal[i] == "remove web/site/area-2.html" ||
        journal[i] == "remove web/site/search-rows-9.txt") {
      removals.push_back(i);
    }
    if (i <= lastReplace) continue;
    if (journal[i].starts_with("flush ")) {
      directoriesAfter.push_back(journal[i].substr(6));
      lastDirectoryFlush = i;
    }
  }
  for (const std::string& target : targets) {
    const std::size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash);
    EXPECT_NE(std::find(directoriesAfter.begin(), directoriesAfter.end(), directory),
              directoriesAfter.end())
        << "the directory of " << target;
  }
  ASSERT_EQ(removals.size(), 2u);
  for (const std::size_t removal : removals) EXPECT_GT(removal, lastDirectoryFlush);
}

}  // namespace
