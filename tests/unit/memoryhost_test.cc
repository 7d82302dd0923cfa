// The in-memory host behaves as the real hosts do where the run relies on it,
// and the outputs' temporary files go with a run that stops.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/deferredrenames.h"
#include "support/memoryhost.h"

namespace {

using testing_support::MemoryFileSystem;

std::string contentOf(const MemoryFileSystem& fileSystem, const std::string& key) {
  const auto entry = fileSystem.entry(key);
  return entry ? entry->data : "(none)";
}

TEST(MemoryHost, ANewVersionTakesTheNameOnlyWhenPublished) {
  for (const bool publish : {false, true}) {
    SCOPED_TRACE(publish);
    MemoryFileSystem fileSystem;
    fileSystem.addFile("LISTS\\ALL.TXT", "old");
    const auto before = fileSystem.snapshot();
    std::unique_ptr<dorantek::PendingReplacement> pending;
    int error = dorantek::kNoError;
    auto file = fileSystem.createReplacing("lists\\all.txt", pending, error);
    ASSERT_TRUE(file && pending);
    ASSERT_EQ(file->write("newer", 5), dorantek::kNoError);
    ASSERT_EQ(file->close(), dorantek::kNoError);
    EXPECT_EQ(contentOf(fileSystem, "lists/all.txt"), "old");
    // A look-up sees the new version as it stands, under the name it takes.
    const auto found = fileSystem.newFinder()->findFirst("LISTS\\ALL.TXT");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size, 5u);
    EXPECT_TRUE(found->beingWritten);
    if (publish) {
      EXPECT_EQ(pending->publish(), dorantek::kNoError);
    }
    pending.reset();
    EXPECT_EQ(contentOf(fileSystem, "lists/all.txt"), publish ? "newer" : "old");
    EXPECT_EQ(fileSystem.snapshot().size(), before.size()) << "no temporary file is left";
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

// A run that stops removes the finished files whose renames it held; one that
// completes gives them their names.
TEST(DeferredRenames, FinishedFilesGoWithARunThatStops) {
  for (const bool published : {false, true}) {
    SCOPED_TRACE(published);
    MemoryFileSystem host;
    host.addHostFile("page.html", "old page");
    host.addHostFile("feed.xml.tmp", "another program's");
    {
      dorantek::DeferredRenames renames(host);
      int error = dorantek::kNoError;
      auto finished = renames.createHost("page.html.tmp", error);
      ASSERT_TRUE(finished);
      finished->write("new page", 8);
      finished->close();
      ASSERT_EQ(renames.renameHost("page.html.tmp", "page.html"), dorantek::kNoError);
      EXPECT_EQ(contentOf(host, "page.html"), "old page");
      if (published) renames.publish();
    }
    EXPECT_EQ(contentOf(host, "page.html"), published ? "new page" : "old page");
    EXPECT_FALSE(host.entry("page.html.tmp"));
    EXPECT_TRUE(host.entry("feed.xml.tmp")) << "only the run's own are removed";
  }
}

}  // namespace
