// A file's line made ahead of the writer on a look-up thread is the line the
// writer would make, in both lists, and only a file found on disk gets one.
#include "lists/entryline.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lists/listwriter.h"
#include "support/fakes.h"

namespace dorantek {
namespace {

using testing_support::MemoryWritableFile;

const DosStamp kReference = stampOfFileTime(DateTime{1995, 6, 15, 12, 0, 0});

FileRecord recordOf(std::string name, std::string description) {
  name.resize(kFileNameWidth, ' ');
  return FileRecord{name, std::move(description)};
}

// What the two lists receive for `entry` after the writer classifies it.
struct Written {
  std::string all;
  std::string fresh;
};

Written writtenFor(Entry entry, int newDays) {
  EntryState state;
  state.afterBlank = false;
  classifyEntry(entry, state, kReference, newDays);
  auto allFile = std::make_unique<MemoryWritableFile>();
  auto newFile = std::make_unique<MemoryWritableFile>();
  const MemoryWritableFile& all = *allFile;
  const MemoryWritableFile& fresh = *newFile;
  ListWriter allList(std::move(allFile), "ALL");
  ListWriter newList(std::move(newFile), "NEW");
  std::string scratch;
  writeEntryLines(entry, allList, &newList, scratch);
  allList.flush();
  newList.flush();
  // The writers own the files: their bytes are taken while they live.
  return {all.bytes, fresh.bytes};
}

struct FileCase {
  const char* what;
  std::uint64_t size;
  DateTime date;
  int newDays;
  std::string description;
};

TEST(EntryLine, AFileLineMadeAheadIsTheLineTheWriterMakes) {
  const FileCase cases[] = {
      {"empty file, old", 0, {1990, 1, 2, 3, 4, 6}, 30, "An old file"},
      {"just under a kilobyte", 1023, {1995, 6, 14, 0, 0, 0}, 30, "New, one kilobyte"},
      {"one kilobyte, new-files list off", 1024, {1995, 6, 14, 0, 0, 0}, 0, "Not new"},
      {"wider than six digits", std::uint64_t{1} << 62, {2107, 12, 31, 23, 59, 58}, 30, ""},
      {"longest description", 123456, {1980, 1, 1, 0, 0, 0}, 1, std::string(79, 'D')},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    Entry entry;
    entry.record = recordOf("FILE.ZIP", c.description);
    entry.found = FoundFile{"FILE.ZIP", c.size, stampOfFileTime(c.date), false};

    const Written direct = writtenFor(entry, c.newDays);
    prepareFileLine(entry, kReference, c.newDays);
    ASSERT_FALSE(entry.fileLine.empty());
    EXPECT_EQ(entry.fileLine, direct.all);
    const Written ahead = writtenFor(entry, c.newDays);
    EXPECT_EQ(ahead.all, direct.all);
    EXPECT_EQ(ahead.fresh, direct.fresh);
  }
}

TEST(EntryLine, TheNewFilesListGetsAMadeAheadLineOfANewFileOnly) {
  Entry entry;
  entry.record = recordOf("NEW.ARJ", "Fresh");
  entry.found = FoundFile{"NEW.ARJ", 4096, stampOfFileTime(DateTime{1995, 6, 10, 0, 0, 0}), false};
  prepareFileLine(entry, kReference, 30);
  const Written isNew = writtenFor(entry, 30);
  EXPECT_EQ(isNew.fresh, isNew.all);
  EXPECT_NE(isNew.all.find("* Fresh"), std::string::npos) << isNew.all;

  prepareFileLine(entry, kReference, 3);
  const Written notNew = writtenFor(entry, 3);
  EXPECT_EQ(notNew.fresh, "");
  EXPECT_NE(notNew.all.find("  Fresh"), std::string::npos) << notNew.all;
}

TEST(EntryLine, OnlyAFileFoundOnDiskGetsALineMadeAhead) {
  struct Case {
    const char* what;
    FileRecord record;
    bool found;
  } cases[] = {
      {"lost file", recordOf("GONE.ZIP", "Not on disk"), false},
      {"blank record", recordOf("", ""), false},
      {"comment or continuation", recordOf("", "Some text"), false},
      // A look-up answer for a record without a name is ignored, as the writer does.
      {"no name, an answer all the same", recordOf("", "Some text"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Entry entry;
    entry.record = c.record;
    if (c.found) entry.found = FoundFile{"X", 1, kReference, false};
    entry.fileLine = "left over from the slot's last entry";
    prepareFileLine(entry, kReference, 30);
    EXPECT_EQ(entry.fileLine, "");
  }
}

}  // namespace
}  // namespace dorantek
