// What the POSIX host layer keeps for the console's explanations: the host's
// words for the failure a stop reports, the host path of a DOS path, and the
// drive letters used without a mapping.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/stop.h"
#include "platform/posix/resolution.h"
#include "platform/posix_platform.h"
#include "support/fakes.h"

namespace dorantek {
namespace {

using testing_support::CurrentScratchDir;
using testing_support::stopOf;

// Sets an environment variable for the guard's lifetime ("" leaves a drive unmapped).
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(HostDiagnostics, AStopCarriesTheHostsWordsForTheFailureItReports) {
  CurrentScratchDir dir;
  auto fileSystem = makePosixFileSystem();
  int error = kNoError;
  ASSERT_FALSE(fileSystem->openRead("MISSING.TXT", ReadKind::kText, error));
  ASSERT_EQ(error, kFileNotFound);
  // Only for the number the failure was reported as.
  EXPECT_EQ(lastHostErrorText(kAccessDenied), "");
  EXPECT_EQ(lastHostErrorText(kFileNotFound), std::strerror(ENOENT));
  EXPECT_EQ(stopOf([&] { ioFailureStop(error, "open MISSING.TXT"); }).reason,
            std::strerror(ENOENT));
  // A reason given by the caller wins; a failure on another thread is not this one's.
  EXPECT_EQ(stopOf([&] { ioFailureStop(error, "open X", "given"); }).reason, "given");
  std::thread([] {
    EXPECT_EQ(stopOf([] { ioFailureStop(kFileNotFound, "open X"); }).reason, "");
  }).join();
  // A directory where a file was to be created.
  std::filesystem::create_directory(dir / "ALL.TXT");
  ASSERT_FALSE(fileSystem->create("ALL.TXT", Creation::kInPlace, error));
  EXPECT_EQ(stopOf([&] { ioFailureStop(error, "create ALL.TXT"); }).reason, std::strerror(EISDIR));
}

TEST(HostDiagnostics, HostPathsAreAbsoluteAndKeepTheSpellingOnDisk) {
  CurrentScratchDir dir;
  std::filesystem::create_directory(dir / "Lists");
  auto fileSystem = makePosixFileSystem();
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(hostPathOf(*fileSystem, "."), here);
  EXPECT_EQ(hostPathOf(*fileSystem, "LISTS\\ALL.TXT"), here + "/Lists/ALL.TXT");
  EXPECT_EQ(hostPathOf(*fileSystem, ".\\lists\\"), here + "/Lists");
  EXPECT_EQ(hostPathOf(*fileSystem, here + "/Lists/x"), here + "/Lists/x");
  ScopedEnv drive("DORANTEK_DRIVE_K", dir / "Lists");
  EXPECT_EQ(hostPathOf(*fileSystem, "K:\\A.TXT"), dir / "Lists/A.TXT");
  ScopedEnv unset("DORANTEK_DRIVE_J", "");
  EXPECT_EQ(hostPathOf(*fileSystem, "J:\\A.TXT"), std::nullopt);
}

// A host path of the command line, named for a message as the host takes it:
// from the current directory, whose own ".." is known, never through a drive.
TEST(HostDiagnostics, AHostPathIsNamedFromTheCurrentDirectory) {
  const struct {
    std::string_view current;
    std::string_view path;
    std::string_view absolute;
  } cases[] = {
      {"/srv/bbs", "page.html", "/srv/bbs/page.html"},
      {"/srv/bbs", "./web/./page.html", "/srv/bbs/web/page.html"},
      {"/srv/bbs", "web//page.html", "/srv/bbs/web/page.html"},
      {"/srv/bbs", "../x", "/srv/x"},
      {"/srv/bbs", "../../../x", "/x"},
      {"/srv/bbs", "..", "/srv"},
      {"/srv/bbs", ".", "/srv/bbs"},
      {"/srv/bbs", "web/", "/srv/bbs/web/"},
      {"/", "x", "/x"},
      {"/", "..", "/"},
      // Past a component of the path itself, which may be a link, ".." stays.
      {"/srv/bbs", "web/../x", "/srv/bbs/web/../x"},
      {"/srv/bbs", "../web/../x", "/srv/web/../x"},
      {"/srv/bbs", "/srv/www/site", "/srv/www/site"},
      {"/srv/bbs", "/srv/www/../site", "/srv/www/../site"},
      {"/srv/bbs", "/../srv//www/", "/srv/www/"},
      {"/srv/bbs", "C:/x.json", "/srv/bbs/C:/x.json"},
      {"/srv/bbs", "C:\\x.json", "/srv/bbs/C:\\x.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posix_host::absoluteHostPath(c.current, c.path), c.absolute)
        << c.current << " " << c.path;
  }

  CurrentScratchDir dir;
  const std::string here = std::filesystem::current_path().string();
  ScopedEnv drive("DORANTEK_DRIVE_C", here);
  auto fileSystem = makePosixFileSystem();
  EXPECT_EQ(fileSystem->absoluteHostPathOf("/srv/www/site"), "/srv/www/site");
  EXPECT_EQ(fileSystem->absoluteHostPathOf("web/page.html"), here + "/web/page.html");
  EXPECT_EQ(fileSystem->absoluteHostPathOf("C:/x.json"), here + "/C:/x.json");
  // The DOS resolution of the same text takes the current drive.
  EXPECT_EQ(hostPathOf(*fileSystem, "/srv/www/site"), here + "/srv/www/site");
}

TEST(HostDiagnostics, EachUnmappedDriveLetterIsHandedOutOnceWhateverTheThreads) {
  CurrentScratchDir dir;
  ScopedEnv unsetX("DORANTEK_DRIVE_X", "");
  ScopedEnv unsetY("DORANTEK_DRIVE_Y", "");
  auto fileSystem = makePosixFileSystem();
  fileSystem->takeUnmappedDrives();  // whatever earlier tests of this process used
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&fileSystem, i] {
      auto finder = fileSystem->newFinder();
      for (int j = 0; j < 50; ++j) {
        finder->findFirst(i % 2 == 0 ? "Y:\\FILES\\A.ZIP" : "x:\\B.ZIP");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(fileSystem->takeUnmappedDrives(), "XY");
  EXPECT_FALSE(fileSystem->resolve("X:\\LIST.TXT").driveMapped);
  EXPECT_EQ(fileSystem->takeUnmappedDrives(), "");
}

}  // namespace
}  // namespace dorantek
