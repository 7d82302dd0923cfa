// The list run with the host's clock replaced: the dates of the frame, the
// stars of the new files on every day of two years, and the keyboard break
// between two areas; and the buffered writer of a list.
#include "app/compilelists.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/driver.h"
#include "boardkit.h"
#include "core/dosstamp.h"
#include "core/stop.h"
#include "core/version.h"
#include "platform/host_platform.h"
#include "publish/outputfile.h"
#include "support/fakes.h"
#include "support/memoryhost.h"
#include "support/packeddays.h"
#include "support/snapshot.h"

namespace dorantek {
namespace {

using testing_support::CurrentScratchDir;
using testing_support::isNewInPackedDays;
using testing_support::MemoryConsole;
using testing_support::packedCutoff;
using testing_support::StampTime;

class FixedClock final : public Clock {
 public:
  explicit FixedClock(DateTime now) : now_(now) {}
  DateTime now() override { return now_; }
  int utcOffsetMinutes(const DateTime& /*local*/) override { return 0; }

 private:
  DateTime now_;
};

ListConfig configInCurrentDirectory(int newDays) {
  ListConfig config;
  config.securityLevel = 100;
  config.newDays = static_cast<std::uint8_t>(newDays);
  config.newFilesOn = newDays != 0;
  config.newWindow = newDays * 65536;
  config.allFilesPath = "ALL.TXT";
  config.newFilesPath = "NEW.TXT";
  config.summaryPath = "SUM.TXT";
  config.directoryListPath = "DIR.TXT";
  config.headerName = "HEAD.TXT";
  config.footerName = "FOOT.TXT";
  return config;
}

std::string read(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

struct Board {
  CurrentScratchDir dir;
  std::unique_ptr<FileSystem> fileSystem = makeHostFileSystem();
  MemoryConsole console;
  FixedClock clock{DateTime{1992, 3, 5, 10, 0, 0}};
  Platform platform{*fileSystem, console, clock};
  AreaSet areas;

  Board() {
    boardkit::writeFile(dir / "HEAD.TXT", "Head\r\n");
    boardkit::writeFile(dir / "FOOT.TXT", "Foot\r\n");
    std::string database;
    for (const char* name : {"One", "Two"}) database += boardkit::areaRecord(name, "X\\", 10);
    boardkit::writeFile(dir / "Filearea.bbs", database);
    for (int n : {1, 2}) {
      boardkit::writeFile(dir / ("FILEAREA." + std::to_string(n)), {});
      areas.mark(n);
    }
  }
};

TEST(ListRun, DatesAreMonthFirstWithoutLeadingZeros) {
  Board board;
  compileLists(board.platform, configInCurrentDirectory(14), board.areas);
  const std::string compiled = "\r\n -- List compiled on: 3-5-1992.\r\n";
  EXPECT_TRUE(read(board.dir / "ALL.TXT")
                  .starts_with("Head\r\n" + compiled +
                               " -- Files marked with a * are less than 14 days old.\r\n"));
  EXPECT_TRUE(read(board.dir / "NEW.TXT")
                  .starts_with("Head\r\n" + compiled +
                               " -- Files marked with a * are less than 14 days old.\r\n"));
  EXPECT_TRUE(
      read(board.dir / "SUM.TXT").starts_with(" -- Summary of files for 3-5-1992.\r\n\r\n"));
  EXPECT_EQ(board.console.console, "Filearea: \n1 - One\n2 - Two\n");
}

// The rule the tests hold the stars against, on its worked examples: the
// cutoff lies the window's days back as if every month had 32 days and every
// year 16 months, and only a file strictly after it is new.
TEST(PackedDays, CountBackThroughThirtyTwoDayMonthsAndSixteenMonthYears) {
  const StampTime march5{1992, 3, 5, 10, 0, 0};
  const StampTime january5{1992, 1, 5, 10, 0, 0};
  const struct {
    StampTime reference;
    int days;
    StampTime cutoff;
  } cutoffs[] = {
      {march5, 10, {1992, 2, 27, 10, 0, 0}},
      {march5, 5, {1992, 3, 0, 10, 0, 0}},
      {march5, 6, {1992, 2, 31, 10, 0, 0}},
      {january5, 10, {1992, 0, 27, 10, 0, 0}},
      {january5, 40, {1991, 15, 29, 10, 0, 0}},  // through month 0 into the year before
      {{1992, 3, 5, 10, 0, 1}, 1, {1992, 3, 4, 10, 0, 0}},
  };
  for (const auto& c : cutoffs) {
    EXPECT_EQ(packedCutoff(c.reference, c.days), c.cutoff)
        << testing::PrintToString(c.reference) << " less " << c.days;
  }
  const struct {
    StampTime file;
    StampTime reference;
    int days;
    bool isNew;
  } files[] = {
      {{1992, 2, 27, 10, 0, 2}, march5, 10, true},
      {{1992, 2, 27, 10, 0, 0}, march5, 10, false},
      {{1992, 2, 27, 10, 0, 1}, march5, 10, false},  // the stamp keeps even seconds
      {{1992, 2, 26, 23, 59, 58}, march5, 10, false},
      {{1991, 12, 31, 23, 59, 58}, january5, 10, false},
      {{1992, 1, 1, 0, 0, 0}, january5, 10, true},
      {{1991, 12, 31, 23, 59, 58}, january5, 40, false},
  };
  for (const auto& c : files) {
    EXPECT_EQ(isNewInPackedDays(c.file, c.reference, c.days), c.isNew)
        << testing::PrintToString(c.file) << " against " << testing::PrintToString(c.reference)
        << " less " << c.days;
  }
}

// The lists of one day on the in-memory host, whose clock and written files
// say `now`: one area of files F00.ZIP on, dated as `fileTimes` says.
class AgesBoard {
 public:
  AgesBoard(const DateTime& now, const std::vector<DateTime>& fileTimes) : clock_(now) {
    fileSystem_.setNow(stampOfFileTime(now));
    fileSystem_.addFile("HEAD.TXT", "Head\r\n");
    fileSystem_.addFile("FOOT.TXT", "Foot\r\n");
    fileSystem_.addFile("Filearea.bbs", boardkit::areaRecord("Ages", "FILES\\", 10));
    std::string records;
    for (std::size_t i = 0; i < fileTimes.size(); ++i) {
      names_.push_back((i < 10 ? "F0" : "F") + std::to_string(i) + ".ZIP");
      records += boardkit::fileRecord(names_.back(), "A file");
      fileSystem_.addFile("FILES\\" + names_.back(), "x", stampOfFileTime(fileTimes[i]));
    }
    fileSystem_.addFile("FILEAREA.1", records);
  }

  // Runs the lists with a window of `newDays` and gives a '*' or '.' per file,
  // in order, as the all-files list marks them ('?' where it lists none, '!'
  // where the new-files list disagrees).
  std::string stars(int newDays) {
    MemoryConsole console;
    Platform platform{fileSystem_, console, clock_};
    AreaSet areas;
    areas.mark(1);
    compileLists(platform, configInCurrentDirectory(newDays), areas);
    const std::map<std::string, char> all = marks("ALL.TXT");
    const std::map<std::string, char> fresh = marks("NEW.TXT");
    std::string out;
    for (const std::string& name : names_) {
      const auto it = all.find(name);
      out += it == all.end() ? '?' : it->second == '*' ? '*' : '.';
      if (fresh.count(name) != (out.back() == '*' ? 1u : 0u)) out.back() = '!';
    }
    return out;
  }

 private:
  // The mark of each file line of `list`, by name.
  std::map<std::string, char> marks(const char* list) const {
    std::map<std::string, char> out;
    std::istringstream lines(fileSystem_.entry(*fileSystem_.keyOfDos(list))->data);
    for (std::string line; std::getline(lines, line);) {
      // Name, size and date take the first 31 columns; the mark follows.
      if (line.size() > 31 && line.starts_with("F")) out[line.substr(0, 7)] = line[31];
    }
    return out;
  }

  testing_support::MemoryFileSystem fileSystem_;
  testing_support::FixedClock clock_;
  std::vector<std::string> names_;
};

// On every day of 2027 and 2028, as the reference of the lists, files 0 to 40
// calendar days old, each a stamp before, at or after the reference's time of
// day, are starred as the packed days say: in early January nothing of
// December, early in a month less of the month before than the calendar would
// give. A window of 14 days every day, and one more that changes from day to day.
TEST(ListRun, StarsFollowThePackedDaysOnEveryDayOfTwoYears) {
  using namespace std::chrono;
  constexpr int kOldest = 40;
  constexpr int kOtherWindows[] = {1, 2, 5, 10, 30, 31, 40};
  int dayNumber = 0;
  for (sys_days day = sys_days(2027y / January / 1); day <= sys_days(2028y / December / 31);
       day += days(1), ++dayNumber) {
    const auto dateTime = [](sys_days date, int hour, int minute, int second) {
      const year_month_day ymd(date);
      return DateTime{static_cast<int>(ymd.year()),
                      static_cast<int>(unsigned(ymd.month())),
                      static_cast<int>(unsigned(ymd.day())),
                      hour,
                      minute,
                      second};
    };
    const auto stampTime = [](const DateTime& t) {
      return StampTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
    };
    const DateTime now = dateTime(day, 12, 0, 0);
    std::vector<DateTime> fileTimes;
    for (int age = 0; age <= kOldest; ++age) {
      const int shift = (age + dayNumber) % 3;  // 11:59:58, 12:00:00 or 12:00:02
      fileTimes.push_back(shift == 0   ? dateTime(day - days(age), 11, 59, 58)
                          : shift == 1 ? dateTime(day - days(age), 12, 0, 0)
                                       : dateTime(day - days(age), 12, 0, 2));
    }
    AgesBoard board(now, fileTimes);
    const int windows[] = {
        14, kOtherWindows[static_cast<std::size_t>(dayNumber) % std::size(kOtherWindows)]};
    for (const int window : windows) {
      std::string expected;
      for (const DateTime& file : fileTimes) {
        expected += isNewInPackedDays(stampTime(file), stampTime(now), window) ? '*' : '.';
      }
      EXPECT_EQ(board.stars(window), expected)
          << now.year << "-" << now.month << "-" << now.day << ", " << window
          << " days; files 0 to " << kOldest << " days old, left to right";
    }
  }
}

// Yesterday's lists, which a run that stops leaves as they are.
void writeYesterdaysLists(const Board& board) {
  for (const char* name : {"ALL.TXT", "NEW.TXT", "SUM.TXT", "DIR.TXT"}) {
    boardkit::writeFile(board.dir / name, std::string("yesterday's ") + name + "\r\n");
  }
}

// On a terminal the "^C" follows the area's display on its line, as on DOS;
// in a log it stands on a line of its own, as every line there does.
TEST(ListRun, BreakStopsAtTheNextAreaAndLeavesTheListsAsTheyWere) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "log");
    Board board;
    writeYesterdaysLists(board);
    const auto before = testing_support::contentsBelow(board.dir.path());
    // The break arrives after the first area's display: the second area's display
    // is the next console output, so the first area is complete and nothing of
    // the second is written.
    struct BreakAfterFirstArea final : public Console {
      MemoryConsole& inner;
      bool terminal;
      BreakAfterFirstArea(MemoryConsole& c, bool t) : inner(c), terminal(t) {}
      void write(std::string_view text) override {
        inner.write(text);
        if (text.find("1 - One") != std::string_view::npos) inner.breakPending = true;
      }
      void writeStandardOutput(std::string_view text) override { inner.writeStandardOutput(text); }
      int writeStandardOutputUtf8(std::string_view utf8) override {
        return inner.writeStandardOutputUtf8(utf8);
      }
      bool isTerminal() const override { return terminal; }
      bool takeBreak() override { return inner.takeBreak(); }
      Termination termination() override { return inner.termination(); }
    } console(board.console, terminal);
    Platform platform{*board.fileSystem, console, board.clock};

    const Stop stop = testing_support::stopOf(
        [&] { compileLists(platform, configInCurrentDirectory(0), board.areas); });
    EXPECT_EQ(stop.kind, StopKind::kBreak);
    EXPECT_EQ(exitStatusOf(stop), 255);
    EXPECT_EQ(board.console.console,
              terminal ? "Filearea: \x1b[11G\x1b[K1 - One^C\n" : "Filearea: \n1 - One\n^C\n");
    EXPECT_EQ(testing_support::contentsBelow(board.dir.path()), before);
  }
}

// A whole run over the board with `fileSystem` in place of the host's.
int runWith(Board& board, FileSystem& fileSystem) {
  boardkit::writeFile(board.dir / "Dorantek.cfg",
                      "100\r\n14\r\nALL.TXT\r\nDIR.TXT\r\nNEW.TXT\r\nSUM.TXT\r\nHEAD.TXT\r\n"
                      "FOOT.TXT\r\n.\r\n.\r\n.\r\n");
  Platform platform{fileSystem, board.console, board.clock};
  return runProgram(platform, {});
}

TEST(ListRun, AFailedCloseOfAListStopsWith101AtTheClose) {
  Board board;
  writeYesterdaysLists(board);
  testing_support::FaultyFileSystem faulty(*board.fileSystem);
  faulty.closeError = kWriteError;
  EXPECT_EQ(runWith(board, faulty), 101);
  // The first list closed is the all-files list; none is published.
  EXPECT_EQ(board.console.standardOutput, "Runtime error 101 at close .\\ALL.TXT.\n");
  for (const char* name : {"ALL.TXT", "NEW.TXT", "SUM.TXT", "DIR.TXT"}) {
    EXPECT_EQ(read(board.dir / name), std::string("yesterday's ") + name + "\r\n") << name;
  }
}

TEST(ListRun, RunningOutOfMemoryEndsWith8AndKeepsEveryWrittenByte) {
  Board board;
  boardkit::writeFile(board.dir / "FILEAREA.2", boardkit::fileRecord("GAME.ZIP", "A game") +
                                                    boardkit::fileRecord("", "More about it"));
  // Lists of two names each are written in place, as the run goes.
  for (const char* name : {"ALL.TXT", "DIR.TXT"}) {
    boardkit::writeFile(board.dir / name, "yesterday's\r\n");
    std::filesystem::create_hard_link(board.dir / name, board.dir / (std::string(name) + ".2"));
  }
  testing_support::FaultyFileSystem faulty(*board.fileSystem);
  faulty.lookupsBeforeNoMemory = 0;  // the first look-up, in area 2
  EXPECT_EQ(runWith(board, faulty), kExitNoMemory);
  EXPECT_TRUE(board.console.console.ends_with("2 - Two\nNot enough memory.\n"))
      << board.console.console;
  EXPECT_EQ(board.console.standardOutput, "");
  // Area 2's heading was written before the look-up and reached the file.
  const std::string all = read(board.dir / "ALL.TXT");
  EXPECT_TRUE(
      all.ends_with("Directory: Two\r\nSecurity Level: 10\r\n" + std::string(78, '\xF0') + "\r\n"))
      << all;
  EXPECT_EQ(read(board.dir / "DIR.TXT"), "X\\\r\nX\\\r\n");
}

TEST(ListRun, ATerminationRequestIsTakenBetweenTwoRecords) {
  Board board;
  writeYesterdaysLists(board);
  std::string records;
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) records += boardkit::fileRecord(name, "x");
  boardkit::writeFile(board.dir / "FILEAREA.1", records);
  const struct {
    Termination kind;
    int status;
    std::string line;
  } cases[] = {{Termination::kTerminate, kExitTerminated, "Terminated.\n"},
               {Termination::kHangup, kExitHangup, "Hangup.\n"}};
  for (const auto& c : cases) {
    board.console = MemoryConsole();
    // Checks: the banner, "Filearea: ", area 1's display, then one before each
    // record: the request arrives before the third record.
    board.console.terminationAt = 6;
    board.console.terminationKind = c.kind;
    auto before = testing_support::contentsBelow(board.dir.path());
    EXPECT_EQ(runWith(board, *board.fileSystem), c.status);
    EXPECT_TRUE(board.console.console.ends_with("\n1 - One\n" + c.line)) << board.console.console;
    auto after = testing_support::contentsBelow(board.dir.path());
    after.erase("Dorantek.cfg");  // written by runWith
    before.erase("Dorantek.cfg");
    EXPECT_EQ(after, before);
  }
}

// A full buffer reaches the file up to a 64 KiB boundary of the file, the rest
// with what follows; a flush writes all of it. The tap is told each write as
// the file took it, and nothing is lost or reordered.
TEST(OutputFile, FullBuffersReachTheFileUpToABoundary) {
  constexpr std::size_t kBoundary = 64 * 1024;
  auto owned = std::make_unique<testing_support::MemoryWritableFile>();
  testing_support::MemoryWritableFile& file = *owned;
  OutputFile writer(std::move(owned), "ALL.TXT");
  std::vector<std::string> tapped;
  writer.setTap([&](std::string_view piece) { tapped.emplace_back(piece); });
  std::string given;
  std::set<std::size_t> flushedAt;  // where the file ends after a flush
  const auto add = [&](std::string bytes) {
    writer.write(bytes);
    given += bytes;
  };
  for (int i = 0; i < 20000; ++i) {
    add(std::string(static_cast<std::size_t>(1 + i * 7919 % 300), static_cast<char>('a' + i % 26)));
    if (i == 1234 || i == 9999) {
      writer.flush();
      flushedAt.insert(given.size());
    }
    if (i == 5000) add(std::string(3 * kBoundary + 5, 'x'));  // a piece past several boundaries
  }
  writer.close();
  flushedAt.insert(given.size());

  EXPECT_TRUE(file.bytes == given);
  ASSERT_EQ(tapped.size(), file.writes.size());
  std::size_t end = 0;
  for (std::size_t i = 0; i < file.writes.size(); ++i) {
    EXPECT_EQ(tapped[i].size(), file.writes[i]) << i;
    EXPECT_EQ(tapped[i], given.substr(end, file.writes[i])) << i;
    end += file.writes[i];
    EXPECT_TRUE(end % kBoundary == 0 || flushedAt.count(end) != 0)
        << "write " << i << " ends at " << end;
  }
  EXPECT_GT(file.writes.size(), given.size() / kBoundary) << "written in blocks";
}

}  // namespace
}  // namespace dorantek
