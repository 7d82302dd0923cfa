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

}  // namespace
}  // namespace dorantek
