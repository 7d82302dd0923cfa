// What a POSIX host can do to a run: devices and FIFOs in place of lists and
// texts, waits for input, and the signals that end a run. Every such stop keeps
// what was written.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "boardkit.h"
#include "support/board.h"
#include "support/specialfiles.h"

namespace {

namespace fs = std::filesystem;
using testing_support::daysAgo;
using testing_support::FixtureBoard;
using testing_support::RunOptions;
using testing_support::StartedDorantek;

// A board whose header comes from the standard input.
void headerFromInput(FixtureBoard& board) {
  board.config(
      {"100", "10", "ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", "", "FOOT.TXT", ".", ".", "."});
}

TEST(HostStops, AnAllFilesListOnADeviceTakesTheTimeOfItsCreationAsReference) {
  FixtureBoard board(10);
  fs::remove(board.path("ALL.TXT"));
  if (::mknod(board.path("ALL.TXT").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here";
  }
  // The device's own time says 300 days ago.
  const timeval times[2] = {{daysAgo(300), 0}, {daysAgo(300), 0}};
  ASSERT_EQ(::utimes(board.path("ALL.TXT").c_str(), times), 0);
  board.area(1, "General", "FILES\\");
  // FRESH.ZIP is of the day of the run, new on any day; STALE.ZIP is old when
  // the window counts back from the run's time, new from the device's.
  board.entry(1, "FRESH.ZIP", "Made today");
  board.entry(1, "STALE.ZIP", "295 days old");
  board.file("FILES/FRESH.ZIP", 2048, daysAgo(0));
  board.file("FILES/STALE.ZIP", 2048, daysAgo(295));

  const auto result = board.run();
  ASSERT_EQ(result.status, 0) << result.out;
  const std::string newer = board.read("NEW.TXT");
  EXPECT_NE(newer.find("FRESH.ZIP"), std::string::npos);
  EXPECT_EQ(newer.find("STALE.ZIP"), std::string::npos);
}

TEST(HostStops, ADeviceAsConfigurationHeaderOrFooterStopsWith5AtItsOpen) {
  const struct { const char* name; } cases[] = {{"Dorantek.cfg"}, {"HEAD.TXT"}, {"FOOT.TXT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureBoard board;
    board.area(1, "General", "FILES\\");
    fs::remove(board.path(c.name));
    fs::create_symlink("/dev/zero", board.path(c.name));
    StartedDorantek running(board.root());
    const auto result = running.finish(20);
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.out, "Runtime error 005 at open " + std::string(c.name) + ".\n");
  }
}

TEST(HostStops, ABreakOrTerminationEndsAWaitForTheHeaderAtOnce) {
  const struct {
    int signal;
    int status;
    std::string consoleEnd;
  } cases[] = {{SIGINT, 255, "^C\n"}, {SIGTERM, 143, "Terminated.\n"}, {SIGHUP, 129, "Hangup.\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    FixtureBoard board;
    headerFromInput(board);
    board.area(1, "General", "FILES\\");
    RunOptions options;
    options.inputPipe = true;  // open, and nothing ever comes
    StartedDorantek running(board.root(), options);
    ASSERT_TRUE(running.readConsoleUntil("risk.\n\n"));
    // Time to reach the read of the header.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    running.signal(c.signal);
    const auto result = running.finish(10);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.err.ends_with("risk.\n\n" + c.consoleEnd)) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(board.read("ALL.TXT"), "");
  }
}

// A configuration, header or footer that is a FIFO is waited for until its
// writer, however late it comes, has written it and closed it; a stop request
// ends the wait.
TEST(HostStops, AFifoAsConfigurationHeaderOrFooterIsWaitedForUntilItsWriterClosesIt) {
  const struct {
    const char* name;
    std::string first;
    std::string second;
  } cases[] = {{"Dorantek.cfg", "100\r\n10\r\nALL.TXT\r\nDIR.TXT\r\n",
                "NEW.TXT\r\nSUM.TXT\r\nHEAD.TXT\r\nFOOT.TXT\r\n.\r\n.\r\n.\r\n"},
               {"HEAD.TXT", "Header from a pipe\r\n", "and its second line\r\n"},
               {"FOOT.TXT", "Footer from a pipe\r\n", "and its second line\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureBoard board;
    board.area(1, "General", "FILES\\");
    fs::remove(board.path(c.name));
    ASSERT_TRUE(testing_support::makeFifo(board.path(c.name)));
    std::thread writer([&] {
      // Long after the run has opened the FIFO; the open waits for it.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const int fd = ::open(board.path(c.name).c_str(), O_WRONLY);
      if (fd < 0) return;
      (void)!::write(fd, c.first.data(), c.first.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      (void)!::write(fd, c.second.data(), c.second.size());
      ::close(fd);
    });
    RunOptions once;
    once.args = {"--jobs", "1"};
    const auto result = board.run(once);
    writer.join();
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::string all = board.read("ALL.TXT");
    if (std::string_view(c.name) == "Dorantek.cfg") {
      EXPECT_TRUE(all.starts_with("Header line\r\n")) << all.substr(0, 100);
      EXPECT_TRUE(fs::exists(board.path("SUM.TXT")));
    } else {
      EXPECT_NE(all.find(c.first + c.second), std::string::npos) << all;
    }
  }

  FixtureBoard board;
  board.area(1, "General", "FILES\\");
  fs::remove(board.path("HEAD.TXT"));
  ASSERT_TRUE(testing_support::makeFifo(board.path("HEAD.TXT")));
  StartedDorantek running(board.root());
  ASSERT_TRUE(running.readConsoleUntil("risk.\n\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  running.signal(SIGTERM);
  const auto stopped = running.finish(10);
  EXPECT_EQ(stopped.status, 143);
  EXPECT_TRUE(stopped.err.ends_with("Terminated.\n")) << stopped.err;
}

TEST(HostStops, ANonBlockingStandardInputIsWaitedForNotTakenAsItsEnd) {
  FixtureBoard board;
  headerFromInput(board);
  board.area(1, "General", "FILES\\");
  RunOptions options;
  options.inputPipe = true;
  options.inputNonBlocking = true;
  StartedDorantek running(board.root(), options);
  ASSERT_TRUE(running.writeInput("First line\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(running.writeInput("Second line\r\n"));
  running.closeInput();
  const auto result = running.finish(20);
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_TRUE(board.read("ALL.TXT").starts_with("First line\r\nSecond line\r\n\r\n -- List"))
      << board.read("ALL.TXT").substr(0, 100);
}

// One area of 5,000 records in the board's FILES directory, each naming a file
// that is not there.
void bigArea(FixtureBoard& board) {
  board.area(1, "General", "FILES\\");
  std::string records;
  for (int i = 0; i < 5000; ++i) {
    records += boardkit::fileRecord("F" + std::to_string(i) + ".ZIP", "A file that is not there");
  }
  board.text("FILEAREA.1", records);
  fs::create_directories(board.path("FILES"));
}

TEST(HostStops, ATerminationRequestStopsBetweenTwoRecordsKeepingEveryByteWrittenToAFifo) {
  FixtureBoard reference;
  bigArea(reference);
  ASSERT_EQ(reference.run().status, 0);
  const std::string all = reference.read("ALL.TXT");

  const struct {
    int signal;
    int status;
    std::string consoleEnd;
  } cases[] = {{SIGTERM, 143, "\nTerminated.\n"}, {SIGHUP, 129, "\nHangup.\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    FixtureBoard board;
    bigArea(board);
    // The all-files list is a FIFO that the test drains: the run cannot get
    // further than the pipe holds before the signal is sent.
    fs::remove(board.path("ALL.TXT"));
    ASSERT_EQ(::mkfifo(board.path("ALL.TXT").c_str(), 0644), 0);
    const int fifo = ::open(board.path("ALL.TXT").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    boardkit::writeFile(board.path("DIR.TXT"), "Yesterday's list\r\n");
    StartedDorantek running(board.root());
    std::string got;
    char buffer[65536];
    const auto readSome = [&](int timeoutMs) {
      pollfd ready{fifo, POLLIN, 0};
      if (::poll(&ready, 1, timeoutMs) <= 0) return false;
      const ssize_t n = ::read(fifo, buffer, sizeof buffer);
      if (n <= 0) return false;
      got.append(buffer, static_cast<std::size_t>(n));
      return true;
    };
    // Into the area's records before the signal, however slowly the binary
    // runs (under an emulator).
    while (got.find("A file that is not there\r\n") == std::string::npos) {
      ASSERT_TRUE(readSome(20000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    running.signal(c.signal);
    while (readSome(20000)) {
    }
    ::close(fifo);
    const auto result = running.finish(20);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.err.ends_with(c.consoleEnd)) << result.err;
    EXPECT_EQ(result.out, "");
    // A run cut after a whole record inside the area: no area footer yet.
    ASSERT_LT(got.size(), all.size());
    EXPECT_EQ(got, all.substr(0, got.size()));
    EXPECT_TRUE(got.ends_with("A file that is not there\r\n")) << got.substr(got.size() - 80);
    EXPECT_EQ(got.find(" -- "), got.find(" -- List compiled"));
    // The FIFO takes the bytes as they are written; an ordinary list stays as
    // it was before the run.
    EXPECT_EQ(board.read("DIR.TXT"), "Yesterday's list\r\n");
  }
}

}  // namespace
