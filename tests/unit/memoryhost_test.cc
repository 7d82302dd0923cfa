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
    auto file = fileSystem.createFile("LISTS/.new", dorantek::Creation::kNew, error, list);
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
      EXPECT_EQ(fileSystem.removeHost("LISTS/.new"), dorantek::kNoError);
    }
    EXPECT_EQ(contentOf(fileSystem, "lists/all.txt"), publish ? "newer" : "old");
    EXPECT_EQ(fileSystem.snapshot().size(), before.size()) << "no temporary file is left";
    EXPECT_EQ(fileSystem.newFinder()->findFirst("LISTS\\ALL.TXT")->size, publish ? 5u : 3u);
  }
}

TEST(MemoryHost, ADosPathAndAHostPathOfOneFileAreOneFile) {
  MemoryFileSystem fileSystem;
  fileSystem.addFile("WEB\\PAGE.HTML", "x");
  fileSystem.addFile("C:\\FILES\\A.ZIP", "x");
  const struct {
    const char* dos;
    const char* host;
  } cases[] = {
      {"WEB\\PAGE.HTML", "web/page.html"},         // an existing file
      {"WEB\\NEW.HTML", "./web/../web/New.html"},  // a new one
      {"C:\\FILES\\A.ZIP", "/drive_c/files/a.zip"},
      {"\\WEB\\PAGE.HTML", "/board/web/page.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos);
    const auto dos = fileSystem.identify(c.dos);
    ASSERT_TRUE(dos);
    EXPECT_EQ(dos, fileSystem.identifyHost(c.host));
  }
  EXPECT_TRUE(fileSystem.identifyHost("web")->isDirectory);
  EXPECT_FALSE(fileSystem.identify("WEB\\"));
  EXPECT_FALSE(fileSystem.identify("D:\\X"));
}

}  // namespace
