// Resolution of DOS paths through directories read earlier in the same run: the
// host layer keeps the names of settled directories and must notice when one of
// them changes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "boardkit.h"
#include "platform/posix_platform.h"
#include "support/fakes.h"

namespace dorantek {
namespace {

using testing_support::CurrentScratchDir;

std::uint64_t sizeFound(FileSystem& fileSystem, const std::string& dosPath) {
  const auto found = fileSystem.newFinder()->findFirst(dosPath);
  return found ? found->size : 0;
}

TEST(HostFileSystem, ResolutionFollowsAChangeToADirectoryReadBefore) {
  CurrentScratchDir dir;
  boardkit::writeFile(dir / "files/area1/GAME.ZIP", std::string(10, 'x'));
  boardkit::writeFile(dir / "files/area2/GAME.ZIP", std::string(20, 'x'));
  // Only a directory left alone for a while is read once for many look-ups.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  auto fileSystem = makePosixFileSystem();
  EXPECT_EQ(sizeFound(*fileSystem, "FILES\\AREA1\\GAME.ZIP"), 10u);
  EXPECT_EQ(sizeFound(*fileSystem, "FILES\\AREA2\\GAME.ZIP"), 20u);

  // "Files" comes before "files" in byte order, so it now answers FILES.
  boardkit::writeFile(dir / "Files/area1/GAME.ZIP", std::string(30, 'x'));
  EXPECT_EQ(sizeFound(*fileSystem, "FILES\\AREA1\\GAME.ZIP"), 30u);
  EXPECT_EQ(sizeFound(*fileSystem, "FILES\\AREA2\\GAME.ZIP"), 0u);

  std::filesystem::remove_all(dir / "Files");
  EXPECT_EQ(sizeFound(*fileSystem, "FILES\\AREA2\\GAME.ZIP"), 20u);
  std::filesystem::rename(dir / "files/area2", dir / "files/Area2");
  EXPECT_EQ(sizeFound(*fileSystem, "files\\AREA2\\GAME.ZIP"), 20u);
  std::filesystem::remove_all(dir / "files/Area2");
  EXPECT_EQ(sizeFound(*fileSystem, "files\\AREA2\\GAME.ZIP"), 0u);
}

// Areas that share a directory share what was read of it while it stays as it
// was; a change shows at the next area, as a fresh read would show it.
TEST(FileFinder, AreasSharingADirectorySeeItsChangesAtTheNextArea) {
  CurrentScratchDir dir;
  boardkit::writeFile(dir / "shared/game.zip", std::string(10, 'x'));
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  auto fileSystem = makePosixFileSystem();
  const auto lookUp = [&](FileFinder& finder, const char* dosPath) {
    const auto found = finder.findFirst(dosPath);
    return found ? found->name : std::string("(not found)");
  };
  for (int area = 0; area < 3; ++area) {
    const auto finder = fileSystem->newFinder();
    EXPECT_EQ(lookUp(*finder, "SHARED\\GAME.ZIP"), "game.zip") << area;
    EXPECT_EQ(lookUp(*finder, "SHARED\\NEW.*"), "(not found)") << area;
  }
  const auto before = fileSystem->newFinder();
  EXPECT_EQ(lookUp(*before, "SHARED\\GAME.ZIP"), "game.zip");
  boardkit::writeFile(dir / "shared/new.zip", "y");
  // The area that read the directory before the change answers from that read.
  EXPECT_EQ(lookUp(*before->newPeer(), "SHARED\\NEW.ZIP"), "(not found)");
  const auto after = fileSystem->newFinder();
  EXPECT_EQ(lookUp(*after, "SHARED\\NEW.ZIP"), "new.zip");
  EXPECT_EQ(lookUp(*after, "SHARED\\NEW.*"), "new.zip");
}

}  // namespace
}  // namespace dorantek
