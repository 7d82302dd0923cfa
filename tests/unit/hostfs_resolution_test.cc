// Resolution of DOS paths through directories read earlier in the same run: the
// host layer keeps the names of settled directories and must notice when one of
// them changes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "boardkit.h"
#include "platform/posix/resolution.h"
#include "platform/posix_platform.h"
#include "support/fakes.h"

namespace dorantek {
namespace {

using testing_support::CurrentScratchDir;

struct stat statOf(const std::string& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status;
}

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

// An inventory of a directory the look-ups have read takes what they read while
// the directory stays as it was, and reads it again once it changes: either way
// it lists what a fresh read lists.
TEST(HostFileSystem, AnInventoryAfterTheLookUpsListsTheDirectoryAsItStands) {
  CurrentScratchDir dir;
  boardkit::writeFile(dir / "area/game.zip", std::string(10, 'x'));
  boardkit::writeFile(dir / "area/.hidden", "x");
  std::filesystem::create_directory(dir / "area/sub");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  auto fileSystem = makePosixFileSystem();
  fileSystem->keepReadsForInventories();
  const auto listed = [&] {
    const auto directory = hostDirectoryOf(*fileSystem, "AREA\\");
    EXPECT_TRUE(directory);
    std::map<std::string, std::uint64_t> files;  // name -> file number
    if (!directory) return files;
    const std::optional<std::vector<ListedFile>> found = fileSystem->listHostDirectory(*directory);
    EXPECT_TRUE(found);
    for (const ListedFile& file : found ? *found : std::vector<ListedFile>()) {
      files[file.name] = file.identity.inode;
    }
    return files;
  };
  const auto inode = [&](const char* name) {
    return static_cast<std::uint64_t>(statOf(dir / ("area/" + std::string(name))).st_ino);
  };
  // The case-blind look-up reads the directory's names.
  const auto finder = fileSystem->newFinder();
  ASSERT_TRUE(finder->findFirst("AREA\\GAME.ZIP"));
  EXPECT_EQ(listed(), (std::map<std::string, std::uint64_t>{{"game.zip", inode("game.zip")}}));

  boardkit::writeFile(dir / "area/new.zip", "x");
  EXPECT_EQ(listed(), (std::map<std::string, std::uint64_t>{{"game.zip", inode("game.zip")},
                                                            {"new.zip", inode("new.zip")}}));
}

// A directory named in UTF-8 is found as its CP437 form: the exact bytes first,
// then the exact form, then a case-blind match of bytes, then of forms.
TEST(HostFileSystem, DirectoriesNamedInUtf8AreResolvedInOrderOfPreference) {
  const struct {
    const char* first;   // holds X.ZIP of 10 bytes
    const char* second;  // holds X.ZIP of 20 bytes
    std::uint64_t found;
  } cases[] = {
      {"DÜR", "D\x9AR", 20},      // the path's own bytes
      {"DÜR", "d\x81r", 10},      // its form, before bytes that match case-blind
      {"dür", "d\x81r", 20},      // bytes that match case-blind, before a form that does
      {"dür", "DüR", 20},         // forms that match case-blind: the first in CP437 order
      {"d\x81r", "Dür\xFF", 10},  // not UTF-8: only its bytes
  };
  CurrentScratchDir dir;
  int n = 0;
  for (const auto& c : cases) {
    const std::string parent = "P" + std::to_string(++n);
    boardkit::writeFile(dir / (parent + "/" + c.first + "/X.ZIP"), std::string(10, 'x'));
    boardkit::writeFile(dir / (parent + "/" + c.second + "/X.ZIP"), std::string(20, 'x'));
  }
  auto fileSystem = makePosixFileSystem();
  n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    const std::string parent = "P" + std::to_string(++n);
    EXPECT_EQ(sizeFound(*fileSystem, parent + "\\D\x9AR\\X.ZIP"), c.found);
  }
}

TEST(HostFileSystem, ListsOfFilesShowNamesInUtf8AsTheirCp437Form) {
  CurrentScratchDir dir;
  for (const char* name : {"ÖL.ZIP", "A.ZIP", "€.ZIP", "\x99K.ZIP", "öl.txt"}) {
    boardkit::writeFile(dir / (std::string("LISTS/") + name), "x");
  }
  auto fileSystem = makePosixFileSystem();
  const auto names = fileSystem->listFiles("LISTS\\*.ZIP");
  ASSERT_TRUE(names);
  // "€.ZIP", which has no CP437 form, is seen as its bytes.
  const std::vector<std::string> expected = {"A.ZIP", "\x99K.ZIP", "\x99L.ZIP", "\xE2\x82\xAC.ZIP"};
  EXPECT_EQ(*names, expected);
  const auto greek = fileSystem->listFiles("LISTS\\\x94*");
  ASSERT_TRUE(greek);
  EXPECT_EQ(*greek, (std::vector<std::string>{"\x94l.txt", "\x99K.ZIP", "\x99L.ZIP"}));
}

// A directory's names are kept only once a change to it would show in its times:
// after two ticks of the clock that stamps it, which its times' nanoseconds tell
// (whole seconds, hundredths, or finer: the kernel's coarse clock).
TEST(HostFileSystem, ADirectoryIsSettledOnceItsClockHasTicked) {
  constexpr std::int64_t kMillisecond = 1'000'000;
  constexpr std::int64_t kSecond = 1000 * kMillisecond;
  // Times at least `age` ms old now, taken from a clock of `grain` ms (0: one
  // that keeps nanoseconds).
  const auto stamped = [](std::int64_t age, std::int64_t grain) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t at =
        static_cast<std::int64_t>(now.tv_sec) * kSecond + now.tv_nsec - age * kMillisecond;
    if (grain == 0) {
      at = at / 10 * 10 + 1;
    } else {
      const std::int64_t tick = grain * kMillisecond;
      at = at / tick * tick;
      if (grain < 1000 && at % (10 * tick) == 0) at -= tick;  // a tick of exactly `grain`
    }
    struct stat status {};
    status.st_mtim.tv_sec = static_cast<std::time_t>(at / kSecond);
    status.st_mtim.tv_nsec = static_cast<long>(at % kSecond);
    status.st_ctim = status.st_mtim;
    return status;
  };
  // A time only a few milliseconds old is older still by the time it is
  // judged when the test's thread is held up in between (a loaded machine):
  // a directory that must not be settled yet is tried a few times afresh.
  const auto settledEveryTime = [](const auto& status) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!posix_host::settled(status())) return false;
    }
    return true;
  };
  const struct {
    std::int64_t age;
    std::int64_t grain;
    bool settled;
  } cases[] = {{1, 0, false},   {200, 0, true},      {0, 10, false},
               {100, 10, true}, {1000, 1000, false}, {3000, 1000, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(settledEveryTime([&] { return stamped(c.age, c.grain); }), c.settled)
        << c.age << " ms old, from a clock of " << c.grain << " ms";
  }
  EXPECT_FALSE(settledEveryTime([&] {
    struct stat changedLately = stamped(500, 0);
    changedLately.st_ctim = stamped(1, 0).st_ctim;
    return changedLately;
  }));
}

}  // namespace
}  // namespace dorantek
