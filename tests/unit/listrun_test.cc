// The list run with the host's clock replaced: the dates of the frame and the
// keyboard break between two areas.
#include "lists/listrun.h"

#include <gtest/gtest.h>

#include <string>

#include "boardkit.h"
#include "core/stop.h"
#include "platform/posix_platform.h"
#include "support/fakes.h"

namespace dorantek {
namespace {

using testing_support::CapturingConsole;
using testing_support::CurrentScratchDir;

class FixedClock final : public Clock {
 public:
  explicit FixedClock(DateTime now) : now_(now) {}
  DateTime now() override { return now_; }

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
  std::unique_ptr<FileSystem> fileSystem = makePosixFileSystem();
  CapturingConsole console;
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

TEST(ListRun, BreakStopsAtTheNextAreaWithEverythingBeforeItWritten) {
  Board board;
  // The break arrives after the first area's display: the second area's display
  // is the next console output, so the first area is complete and nothing of
  // the second is written.
  struct BreakAfterFirstArea final : public Console {
    CapturingConsole& inner;
    explicit BreakAfterFirstArea(CapturingConsole& c) : inner(c) {}
    void write(std::string_view text) override {
      inner.write(text);
      if (text.find("1 - One") != std::string_view::npos) inner.breakPending = true;
    }
    void writeStandardOutput(std::string_view text) override { inner.writeStandardOutput(text); }
    bool isTerminal() const override { return false; }
    bool takeBreak() override { return inner.takeBreak(); }
    Termination termination() override { return inner.termination(); }
  } console(board.console);
  Platform platform{*board.fileSystem, console, board.clock};

  const Stop stop = testing_support::stopOf(
      [&] { compileLists(platform, configInCurrentDirectory(0), board.areas); });
  EXPECT_EQ(stop.kind, StopKind::kBreak);
  EXPECT_EQ(exitStatusOf(stop), 255);
  EXPECT_EQ(board.console.console, "Filearea: \n1 - One^C\n");
  const std::string all = read(board.dir / "ALL.TXT");
  EXPECT_NE(all.find("Directory: One"), std::string::npos);
  EXPECT_TRUE(all.ends_with("\r\n -- 0 file(s) for 0K.\r\n")) << all;
  EXPECT_EQ(all.find("Directory: Two"), std::string::npos);
  EXPECT_EQ(read(board.dir / "DIR.TXT"), "X\\\r\n");
}

}  // namespace
}  // namespace dorantek
