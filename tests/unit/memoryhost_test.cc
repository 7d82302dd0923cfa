// The in-memory host behaves as the real hosts do where the run relies on it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/memoryhost.h"

namespace {

using testing_support::MemoryFileSystem;

std::string contentOf(const MemoryFileSystem& fileSystem, const std::string& key) {
  const auto entry = fileSystem.entry(key);
  return entry ? entry->data : "(none)";
}

TEST(MemoryHost, ANewVersionStandsForItsFileUntilItTakesItsName) {
  for (const bool publish : {false, true}) {
    SCOPED_TRACE(publish);
    MemoryFileSystem fileSystem;
    fileSystem.addFile("LISTS\\ALL.TXT", "old");
    const auto before = fileSystem.snapshot();
    const std::string list = fileSystem.resolve("lists\\all.txt").hostPath;
    int error = dorantek::kNoError;
    auto file = fileSystem.create("LISTS/.new", dorantek::Creation::kNew, error, list);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->write("newer", 5), dorantek::kNoError);
    ASSERT_EQ(file->close(), dorantek::kNoError);
    EXPECT_EQ(contentOf(fileSystem, "lists/all.txt"), "old");
    // A look-up sees the new version as it stands, under the name it takes.
    const auto found = fileSystem.newFinder()->findFirst("LISTS\\ALL.TXT");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size, 5u);
    EXPECT_TRUE(found->beingWritten);
    bool oldKept = false;
    if (publish) {
      EXPECT_EQ(fileSystem.replace("LISTS/.new", list, oldKept), dorantek::kNoError);
    } else {
      EXPECT_EQ(fileSystem.remove("LISTS/.new"), dorantek::kNoError);
    }
    EXPECT_EQ(contentOf(fileSystem, "lists/all.txt"), publish ? "newer" : "old");
    EXPECT_EQ(fileSystem.snapshot().size(), before.size()) << "no temporary file is left";
    EXPECT_EQ(fileSystem.newFinder()->findFirst("LISTS\\ALL.TXT")->size, publish ? 5u : 3u);
  }
}

// A DOS path resolves to a host path that names the same entry, spelled as it
// is stored where it exists (the directories made on the way to a file in lower
// case) and as the DOS path spells it where it does not.
TEST(MemoryHost, ADosPathResolvesToTheHostPathOfTheSameFile) {
  MemoryFileSystem fileSystem;
  fileSystem.addFile("WEB\\PAGE.HTML", "x");
  fileSystem.addFile("C:\\FILES\\A.ZIP", "x");
  const struct {
    const char* dos;
    const char* host;
    const char* resolved;
  } cases[] = {
      {"web\\page.html", "web/page.html", "web/PAGE.HTML"},        // an existing file
      {"WEB\\New.HTML", "./web/../web/new.html", "web/New.HTML"},  // a new one
      {"C:\\FILES\\A.ZIP", "/drive_c/files/a.zip", "/drive_c/files/A.ZIP"},
      {"\\WEB\\PAGE.HTML", "/board/web/page.html", "web/PAGE.HTML"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos);
    const dorantek::ResolvedPath resolved = fileSystem.resolve(c.dos);
    EXPECT_EQ(resolved.hostPath, c.resolved);
    const auto identity = fileSystem.identify(resolved.hostPath);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity, fileSystem.identify(c.host));
  }
  EXPECT_TRUE(fileSystem.identify("web")->isDirectory);
  EXPECT_TRUE(fileSystem.resolve("WEB\\").namesDirectory);
  EXPECT_FALSE(fileSystem.resolve("D:\\X").driveMapped);
  EXPECT_EQ(fileSystem.resolve("").hostPath, ".");
}

}  // namespace
