// The files a further output is named as: a symbolic link is published at the
// file it leads to and stays a link; a device, a FIFO or a file of several names
// is written over in place, never replaced by an ordinary file; a temporary
// file or link left beside an output by a stopped run is not written through.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "boardkit.h"
#include "support/board.h"
#include "support/specialfiles.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FixtureBoard;
using testing_support::RunOptions;
using testing_support::ScratchDir;

void smallBoard(FixtureBoard& board) {
  board.area(1, "General", "FILES\\");
  board.entry(1, "GAME.ZIP", "A game");
  board.file("FILES/GAME.ZIP", 2048, testing_support::oldDate());
}

RunOptions jsonTo(const std::string& path) {
  RunOptions options;
  options.args = {"--json", path};
  return options;
}

// A whole catalogue of the board (its times differ from run to run).
bool isCatalogue(const std::string& text) {
  return text.starts_with("{") && text.ends_with("}\n") &&
         text.find("\"GAME.ZIP\"") != std::string::npos;
}

TEST(OutputFiles, ALinkedOutputIsPublishedAtItsTargetAndStaysALink) {
  FixtureBoard board;
  smallBoard(board);
  board.text("real.json", "yesterday");
  ::chmod(board.path("real.json").c_str(), 0640);
  fs::create_symlink("real.json", board.path("files.json"));
  ASSERT_EQ(board.run(jsonTo("files.json")).status, 0);
  EXPECT_TRUE(fs::is_symlink(board.path("files.json")));
  EXPECT_EQ(fs::read_symlink(board.path("files.json")), "real.json");
  EXPECT_TRUE(isCatalogue(board.read("real.json"))) << board.read("real.json");
  struct stat st {};
  ASSERT_EQ(::stat(board.path("real.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's permissions";
}

// A linked output's temporary file lies beside the file the link leads to, so
// that one on another file system (a tmpfs, where the host has one) is
// published there all the same.
TEST(OutputFiles, ALinkedOutputIsMadeBesideItsTargetEvenOnAnotherFileSystem) {
  struct stat shm {};
  const bool tmpfs =
      ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && ::access("/dev/shm", W_OK) == 0;
  ScratchDir elsewhere = tmpfs ? ScratchDir("/dev/shm") : ScratchDir();
  FixtureBoard board;
  smallBoard(board);
  boardkit::writeFile(elsewhere / "real.json", "yesterday");
  fs::create_symlink(elsewhere / "real.json", board.path("files.json"));
  // The footer, a FIFO, holds the run once the catalogue's file is made.
  fs::remove(board.path("FOOT.TXT"));
  ASSERT_TRUE(testing_support::makeFifo(board.path("FOOT.TXT")));
  std::size_t besideTarget = 0;
  std::size_t besideLink = 0;
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (const auto& entry : fs::directory_iterator(elsewhere.path())) {
      besideTarget += testing_support::isTemporaryName(entry.path().filename().string());
    }
    for (const auto& entry : fs::directory_iterator(board.root())) {
      besideLink += testing_support::isTemporaryName(entry.path().filename().string());
    }
    const int fd = ::open(board.path("FOOT.TXT").c_str(), O_WRONLY);
    if (fd < 0) return;
    (void)!::write(fd, "Footer line\r\n", 13);
    ::close(fd);
  });
  const auto result = board.run(jsonTo("files.json"));
  writer.join();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(besideTarget, 1u);
  EXPECT_EQ(besideLink, 4u) << "the four lists' own";
  EXPECT_TRUE(fs::is_symlink(board.path("files.json")));
  EXPECT_TRUE(isCatalogue(testing_support::readFile(elsewhere / "real.json")));
}

TEST(OutputFiles, AFileOfTwoNamesIsWrittenInPlace) {
  FixtureBoard board;
  smallBoard(board);
  board.text("files.json", "yesterday");
  fs::create_hard_link(board.path("files.json"), board.path("other-name.json"));
  ASSERT_EQ(board.run(jsonTo("files.json")).status, 0);
  EXPECT_EQ(fs::hard_link_count(board.path("files.json")), 2u);
  EXPECT_EQ(board.read("other-name.json"), board.read("files.json"));
  EXPECT_TRUE(isCatalogue(board.read("files.json"))) << board.read("files.json");
}

TEST(OutputFiles, ADeviceReachedThroughALinkStaysADevice) {
  FixtureBoard board;
  smallBoard(board);
  fs::create_symlink("/dev/null", board.path("files.json"));
  const auto result = board.run(jsonTo("files.json"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_symlink(board.path("files.json")));
  for (const auto& entry : fs::directory_iterator(board.root())) {
    EXPECT_EQ(entry.path().filename().string().find("files.json."), std::string::npos)
        << entry.path() << " left behind";
  }
}

TEST(OutputFiles, AFifoTakesTheOutputsBytes) {
  FixtureBoard board;
  smallBoard(board);
  ASSERT_TRUE(testing_support::makeFifo(board.path("files.json")));
  // A reader on the FIFO for the whole run.
  const int fifo = ::open(board.path("files.json").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  std::string got;
  std::atomic<bool> running{true};
  std::thread reader([&] {
    char buffer[4096];
    while (running) {
      const ssize_t n = ::read(fifo, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const auto result = board.run(jsonTo("files.json"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  running = false;
  reader.join();
  ::close(fifo);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::is_fifo(board.path("files.json")));
  EXPECT_TRUE(isCatalogue(got)) << got;
}

// A link planted where a temporary file might be looked for is no file of
// the run's: it is neither written through nor removed.
TEST(OutputFiles, ALinkLeftBesideAnOutputIsNotWrittenThrough) {
  FixtureBoard board;
  smallBoard(board);
  board.text("elsewhere.txt", "not the run's");
  for (const char* name : {".files.json.dorantek-new", ".dorantek-0123456789abcdef-1"}) {
    fs::create_symlink("elsewhere.txt", board.path(name));
  }
  ASSERT_EQ(board.run(jsonTo("files.json")).status, 0);
  EXPECT_EQ(board.read("elsewhere.txt"), "not the run's");
  for (const char* name : {".files.json.dorantek-new", ".dorantek-0123456789abcdef-1"}) {
    EXPECT_TRUE(fs::is_symlink(board.path(name))) << name;
  }
  EXPECT_TRUE(isCatalogue(board.read("files.json"))) << board.read("files.json");
}

// A page that cannot be written at an offset (a FIFO) is written whole at the
// end: the page a file takes, but for the room left there for the summary.
TEST(OutputFiles, APageOnAFifoIsThePageOfAFileButForItsBlanks) {
  FixtureBoard board;
  smallBoard(board);
  RunOptions options;
  options.args = {"--html", "page.html"};
  ASSERT_EQ(board.run(options).status, 0);
  const std::string onFile = board.read("page.html");
  fs::remove(board.path("page.html"));
  ASSERT_TRUE(testing_support::makeFifo(board.path("page.html")));
  const int fifo = ::open(board.path("page.html").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifo, 0);
  std::string got;
  std::atomic<bool> running{true};
  std::thread reader([&] {
    char buffer[4096];
    while (running) {
      const ssize_t n = ::read(fifo, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const auto result = board.run(options);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  running = false;
  reader.join();
  ::close(fifo);
  ASSERT_EQ(result.status, 0) << result.err;
  // On the file, what the summary left of its room is a comment of blanks.
  const std::size_t blanks = onFile.find("\n<!--    ");
  ASSERT_NE(blanks, std::string::npos);
  const std::size_t end = onFile.find("-->\n", blanks);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(got, onFile.substr(0, blanks + 1) + onFile.substr(end + 4));
  EXPECT_NE(got.find("<a href=\"#area-1\">General</a>"), std::string::npos);
}

}  // namespace
