// The manifest: its text read and written, and what a run makes of the
// previous one (arrived, updated, unchanged, lost, gone, moved).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/stop.h"
#include "outputs/manifest.h"
#include "outputs/manifest/externalsort.h"
#include "outputs/manifest/format.h"
#include "platform/taskpool.h"
#include "publish/publication.h"
#include "support/fakes.h"
#include "support/memoryhost.h"

namespace dorantek {
namespace {

using manifest::FormatError;
using manifest::Row;
using testing_support::MemoryFileSystem;
using testing_support::MemoryReadableFile;

constexpr std::string_view kHead =
    "# dorantek manifest 1\n"
    "# run 2024-01-04T03:00:00+00:00\n";

// The packed form holds seconds in steps of two, so callers pass even seconds; 10:15:02 is the
// smallest change after 10:15:00.
DosStamp stampOf(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return stampOfFileTime(DateTime{year, month, day, hour, minute, second});
}

// Reads `text` whole: the rows, or the first error.
struct Read {
  // The rows accepted before the end or before the first fault; a fault does not clear them.
  std::vector<Row> rows;
  // Empty when the whole text was accepted.
  std::optional<FormatError> error;
  Moment run;
};

// The same text checked whole, as the run checks it before it begins, in
// blocks of `blockSize` on a few helpers.
std::optional<FormatError> checkAll(const std::string& text, std::size_t blockSize) {
  // The same argument as readAll's chunk, here small enough that a block of 400 bytes takes more
  // than one read.
  MemoryReadableFile file(text, 100);
  TaskPool helpers(2);
  Moment run;
  // Failures come by two ways: a host error in `error`, a fault of the text in the returned value.
  // A text that is refused must still leave `error` at kNoError.
  int error = kNoError;
  std::optional<FormatError> fault = manifest::checkManifest(file, &helpers, run, error, blockSize);
  // EXPECT, not ASSERT: an ASSERT returns without a value, which a function with a result does not
  // allow.
  EXPECT_EQ(error, kNoError);
  return fault;
}

// The header has to be read before the first row. When it is refused, the result has the error and
// no rows.
Read readAll(const std::string& text, std::size_t chunk = SIZE_MAX) {
  MemoryReadableFile file(text, chunk);
  manifest::ManifestReader reader(file);
  Read read;
  int error = kNoError;
  if (!reader.readHeader(read.run, error, read.error)) return read;
  // The row and its folded name are reused from call to call; push_back copies the row, so the
  // next call may overwrite it.
  Row row;
  std::string folded;
  while (reader.next(row, folded, error, read.error)) read.rows.push_back(row);
  // next() returns false both at the end and at a fault, so the loop cannot tell them apart:
  // callers look at read.error, and a host error shows here.
  EXPECT_EQ(error, kNoError);
  return read;
}

// The rows are written, read back and written again, and the two texts compared. That covers every
// field that reaches the text without comparing rows one by one.
TEST(ManifestFormat, RowsReadBackAsWrittenByteForByte) {
  // The offset is in minutes, so 60 must come out as "+01:00" in the header.
  Moment run{stampOf(2024, 1, 5, 3, 0, 0), 60};
  std::vector<Row> rows;
  // Names through the glyph table (a smiling face for 0x01, a house for 0x7F,
  // an a-umlaut), odd packed stamps (month 13, hour 31, 62 seconds), sizes at
  // both ends, a lost file found before, one never found, offsets either side.
  rows.push_back({1,
                  "A\x01"
                  "B.ZIP",
                  1,
                  true,
                  0,
                  0,
                  false,
                  {stampOf(1980, 1, 1), 0}});
  // The literal is split because a hex escape takes every hex digit after it: "\x01b" in one piece
  // would be the single byte 0x1B. The name folds to that of the row before, so this one is
  // occurrence 2.
  rows.push_back({1,
                  "a\x01"
                  "b.zip",
                  2,
                  true,
                  UINT64_MAX,
                  0xFFFFFFFFu,
                  true,
                  {stampOf(2107, 12, 31, 23, 59, 58), -(23 * 60 + 59)}});
  rows.push_back({1, "X\x7F\x84.TXT", 1, false, 0, 0, true, {}});
  // The stamp is put together by hand, since no real time gives it: year 1980 + 12 = 1992, month
  // 13, day 31, and 0xFFFF for the time, which is hour 31, minute 63 and 31 steps of two seconds,
  // 62.
  rows.push_back({12,
                  " LEAD",
                  1,
                  true,
                  51234,
                  (12u << 25) | (13u << 21) | (31u << 16) | 0xFFFFu,
                  false,
                  {stampOf(1992, 2, 29, 10, 15, 0), 330}});
  rows.push_back({200, "Z", 1, true, 1, stampOf(1992, 3, 3, 10, 15), false, run});
  std::string text;
  manifest::appendHeader(text, run);
  for (const Row& row : rows) manifest::appendRow(text, row);
  EXPECT_TRUE(
      text.starts_with("# dorantek manifest 1\n# run 2024-01-05T03:00:00+01:00\n1\tA\xE2\x98\xBA"))
      << text;
  // A stamp with all bits set reads as year 1980 + 127 = 2107, month 15, day 31 and time 31:63:62.
  // The offset of -(23 * 60 + 59) = -1439 minutes gives "-23:59".
  EXPECT_NE(text.find("\t18446744073709551615\t2107-15-31T31:63:62\tlost\t"
                      "2107-12-31T23:59:58-23:59\n"),
            std::string::npos)
      << text;
  // A file never found leaves size, stamp and time first found empty but keeps their tabs, so the
  // row still has seven fields.
  EXPECT_NE(text.find("1\tX\xE2\x8C\x82\xC3\xA4.TXT\t1\t\t\tlost\t\n"), std::string::npos);

  // A block of one byte is shorter than any row, so this passes only if rows that cross the end of
  // a block are still judged whole.
  EXPECT_FALSE(checkAll(text, 1));
  // Seven bytes at a time cut through names, numbers and the UTF-8 sequences; the result must not
  // depend on where a read ends.
  for (const std::size_t chunk : {SIZE_MAX, std::size_t{7}}) {
    const Read read = readAll(text, chunk);
    // The message is put together only when the assertion fails, which is when there is an error
    // to dereference.
    ASSERT_FALSE(read.error) << read.error->line << ": " << read.error->what;
    EXPECT_EQ(read.run, run);
    ASSERT_EQ(read.rows.size(), rows.size());
    std::string again;
    manifest::appendHeader(again, read.run);
    for (const Row& row : read.rows) manifest::appendRow(again, row);
    EXPECT_EQ(again, text);
  }
}

TEST(ManifestFormat, WhatIsNoManifestIsRefusedWithItsLine) {
  // A good row, used without its newline for the case of a file cut short.
  const std::string row = "1\tA.ZIP\t1\t10\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n";
  struct Case {
    std::string text;
    // Counted from 1, the two header lines included.
    std::uint64_t line;
    std::string what;  // a part of the message
  };
  // Stamps are refused when they do not fit the packed fields, not when they are no real date:
  // 10:15:01 is an odd second, 2108 is 128 years after 1980 where seven bits end at 127, and month
  // 16 needs a fifth bit. Month 15 passes, as the test above shows. The size 18446744073709551616
  // is one more than 64 bits hold.
  const Case cases[] = {
      {"", 1, "the file is empty"},
      {"hello\n", 1, "no dorantek manifest"},
      {"# dorantek manifest 2\n# run 2024-01-04T03:00:00+00:00\n", 1, "version \"2\""},
      {"# dorantek manifest 1\n", 2, "the second line, the run's time, is missing"},
      {"# dorantek manifest 1\n# run 2024-01-04 03:00\n", 2, "the second line"},
      {"# dorantek manifest 1\n# run 2024-02-30T03:00:00+00:00\n", 2, "the second line"},
      {"# dorantek manifest 1\n# run 2024-01-04T03:00:00-00:00\n", 2, "the second line"},
      {"# dorantek manifest 1\r\n# run 2024-01-04T03:00:00+00:00\n", 1, "carriage return"},
      {std::string(kHead) + row.substr(0, row.size() - 1), 3, "cut short"},
      {std::string(kHead) + "1\tA.ZIP\t1\t10\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\r\n",
       3, "carriage return"},
      {std::string(kHead) + "1\tA.ZIP\t1\t10\n", 3, "7 fields"},
      {std::string(kHead) + "0\tA.ZIP\t1\t10\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n",
       3, "area \"0\""},
      {std::string(kHead) + "201\tA\t1\t10\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n", 3,
       "area \"201\""},
      {std::string(kHead) + "01\tA\t1\t10\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n", 3,
       "area \"01\""},
      {std::string(kHead) + "1\t\t1\t10\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n", 3,
       "the name is empty"},
      {std::string(kHead) + "1\tA\x01\t1\t10\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n",
       3, "control character"},
      {std::string(kHead) + "1\tA\xFF\t1\t10\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n",
       3, "not UTF-8"},
      {std::string(kHead) +
           "1\tA\xE2\x82\xAC\t1\t10\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n",
       3, "no byte for"},
      {std::string(kHead) +
           "1\tABCDEFGHIJKLM\t1\t10\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n",
       3, "12 characters"},
      {std::string(kHead) + "1\tA \t1\t10\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n", 3,
       "ends in a blank"},
      {std::string(kHead) + "1\tA\t0\t10\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n", 3,
       "occurrence \"0\""},
      {std::string(kHead) + "1\tA\t1\t-1\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n", 3,
       "size \"-1\""},
      {std::string(kHead) +
           "1\tA\t1\t18446744073709551616\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n",
       3, "size"},
      {std::string(kHead) + "1\tA\t1\t10\t\t\t2024-01-04T03:00:00+00:00\n", 3,
       "a size without the date"},
      {std::string(kHead) + "1\tA\t1\t\t1992-03-03T10:15:00\tlost\t\n", 3,
       "a date and time without the size"},
      {std::string(kHead) + "1\tA\t1\t10\t1992-03-03T10:15:01\t\t2024-01-04T03:00:00+00:00\n", 3,
       "packed stamp"},
      {std::string(kHead) + "1\tA\t1\t10\t2108-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n", 3,
       "packed stamp"},
      {std::string(kHead) + "1\tA\t1\t10\t1992-16-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n", 3,
       "packed stamp"},
      {std::string(kHead) + "1\tA\t1\t10\t1992-03-03T10:15:00\tLOST\t2024-01-04T03:00:00+00:00\n",
       3, "lost mark \"LOST\""},
      {std::string(kHead) + "1\tA\t1\t\t\t\t\n", 3, "never found is not marked lost"},
      {std::string(kHead) + "1\tA\t1\t10\t1992-03-03T10:15:00\t\t\n", 3, "lacks the time"},
      {std::string(kHead) + "1\tA\t1\t\t\tlost\t2024-01-04T03:00:00+00:00\n", 3,
       "never found has a time"},
      {std::string(kHead) + "1\tA\t1\t10\t1992-03-03T10:15:00\t\t2024-01-04T24:00:00+00:00\n", 3,
       "time first found"},
      {std::string(kHead) + "2\tA\t1\t\t\tlost\t\n1\tB\t1\t\t\tlost\t\n", 4,
       "area 1 comes after area 2 of line 3"},
      {std::string(kHead) + "1\tB\t1\t\t\tlost\t\n1\ta\t1\t\t\tlost\t\n", 4,
       "\"a\" comes after a name that folds to \"b\" on line 3"},
      {std::string(kHead) + "1\tA\t1\t\t\tlost\t\n1\ta\t1\t\t\tlost\t\n", 4,
       "occurrence 1 of \"a\" in area 1 follows occurrence 1 on line 3"},
      {std::string(kHead) + "1\tA\t2\t\t\tlost\t\n", 3, "occurrence 2 of \"A\" in area 1 is not"},
      {std::string(kHead) + "1\tA\t1\t\t\tlost\t\n1\ta\t3\t\t\tlost\t\n", 4, "occurrence 3"},
      {std::string(kHead) + std::string(200, 'x') + "\n", 3, "longer than any row"},
      {std::string(kHead) + std::string(300 * 1024, 'x'), 3, "longer than any row"},
  };
  for (const Case& c : cases) {
    // Cut to 120 characters because the longest case is over 300 KiB.
    SCOPED_TRACE(c.text.substr(0, 120));
    const Read read = readAll(c.text);
    ASSERT_TRUE(read.error);
    EXPECT_EQ(read.error->line, c.line);
    // Only a part of the message is fixed here; the checks in blocks below must then match the
    // reader's message in full.
    EXPECT_NE(read.error->what.find(c.what), std::string::npos) << read.error->what;
    // Checked in blocks, a block's first row after the last of the block before.
    for (const std::size_t blockSize : {std::size_t{1}, std::size_t{400}, std::size_t{1} << 20}) {
      // Blocks are checked on helpers, yet the fault reported must be the first of the file, with
      // its line counted from the file's start. One byte puts the limits of blocks inside rows,
      // 400 lets a block hold several rows, and 1 MiB is more than the longest case, so that text
      // is one block.
      const std::optional<FormatError> checked = checkAll(c.text, blockSize);
      ASSERT_TRUE(checked) << blockSize;
      EXPECT_EQ(checked->line, read.error->line) << blockSize;
      EXPECT_EQ(checked->what, read.error->what) << blockSize;
    }
  }
}

TEST(ManifestFormat, CaseVariantsCountAsOneNameAndSortByTheirFold) {
  // The ten CP437 letter pairs fold as ASCII does: "Ä" (0x8E) is "ä" (0x84),
  // which sorts after "z" by its byte.
  const std::string text = std::string(kHead) +
                           "3\tZ.ZIP\t1\t\t\tlost\t\n"
                           "3\t\xC3\xA4.ZIP\t1\t\t\tlost\t\n"
                           "3\t\xC3\x84.ZIP\t2\t\t\tlost\t\n";
  // The order is by folded byte: "z" is 0x7A and both spellings of the umlaut fold to 0x84, so
  // they come after it and count as occurrences 1 and 2 of one name.
  const Read read = readAll(text);
  ASSERT_FALSE(read.error) << read.error->what;
  ASSERT_EQ(read.rows.size(), 3u);
  // The name comes back as the CP437 byte of its own spelling; the fold serves only for order and
  // counting.
  EXPECT_EQ(read.rows[2].name, "\x8E.ZIP");
  EXPECT_EQ(read.rows[2].occurrence, 2u);
  // Either spelling first, the other is its second occurrence.
  const Read upper = readAll(std::string(kHead) + "3\t\xC3\x84.ZIP\t1\t\t\tlost\t\n" +
                             "3\ta.zip\t1\t\t\tlost\t\n" + "3\t\xC3\xA4.ZIP\t1\t\t\tlost\t\n");
  ASSERT_TRUE(upper.error);
  EXPECT_EQ(upper.error->line, 4u);
}

// Runs a ledger over a memory host: the previous manifest (if any), then the
// areas given, each a list of named records.
struct Record {
  // At most 12 characters: run() pads it with 12 minus its length, which would wrap round for a
  // longer name.
  std::string name;
  std::optional<std::uint64_t> size;  // none: lost
  // The default equals the stamp in the previous manifests below, so a record differs in its stamp
  // only where a test gives another.
  DosStamp stamp = stampOf(1992, 3, 3, 10, 15);
  bool beingWritten = false;
};
struct Area {
  // Areas must be given in ascending order within 1 to 200. run() moves through them with one
  // index, so an area out of order would never be reached, nor those after it.
  int number;
  std::vector<Record> records;
};

class OffsetClock final : public Clock {
 public:
  // A fixed time, so two runs over the same files can give the same bytes. With the offset of 60
  // minutes it is the moment kNow spells.
  DateTime now() override { return DateTime{2024, 1, 5, 3, 0, 0}; }
  int utcOffsetMinutes(const DateTime& /*local*/) override { return 60; }
};

// The manifest "m.txt" planned as a run plans it, and checked.
struct PlannedManifest {
  // Plans the file, marks it as read before it is replaced, then checks the plan. begin() and
  // commit() are left to the caller, because a ledger is made between check() and begin().
  explicit PlannedManifest(Platform& platform) : publication(platform) {
    file = publication.planFile("m.txt", "the manifest m.txt");
    publication.planReadBeforeReplaced(file);
    publication.check();
  }
  Publication publication;
  PlannedId file = 0;
};

struct LedgerRun {
  MemoryFileSystem fileSystem;
  testing_support::MemoryConsole console;
  OffsetClock clock;
  std::unique_ptr<TaskPool> helpers;
  // Declared after the file system, console, clock and helpers it refers to, so they are built
  // before it and destroyed after it.
  Platform platform{fileSystem, console, clock};
  // One for each record in the order listed, across areas; continuations add none.
  std::vector<FileHistory> histories;
  std::vector<std::string> arrived, gone, moved;
  std::string manifest;

  // Without a previous text there is no m.txt, which makes a first run. With no threads the
  // platform's helpers stay as they were, so the tests can cover both ways of working.
  explicit LedgerRun(const std::optional<std::string>& previous, unsigned threads = 0) {
    if (previous) fileSystem.addHostFile("m.txt", *previous);
    if (threads != 0) {
      helpers = std::make_unique<TaskPool>(threads);
      platform.helpers = helpers.get();
    }
  }

  void run(const std::vector<Area>& areas, const std::vector<int>& leftOut = {}) {
    PlannedManifest planned(platform);
    // The constructor reads and checks the previous manifest and may throw Stop, so it comes
    // before begin(), while nothing has been created yet.
    ManifestLedger ledger(platform, planned.publication, planned.file, "m.txt");
    planned.publication.begin();
    ListConfig config;
    RunStart start;
    // `start` keeps only a pointer, so `config` has to live as long as the run.
    start.config = &config;
    start.referenceStamp = stampOf(2024, 1, 5, 3, 0, 0);
    ledger.runBegins(start);
    std::size_t next = 0;
    // Goes through the area numbers in order, so an area left out is told at its own place between
    // the others.
    for (int number = 1; number <= 200; ++number) {
      for (const int left : leftOut) {
        if (left == number) ledger.areaLeftOut(number, AreaRecord{});
      }
      // A number neither listed nor left out is passed over without a call; that is how area 7
      // disappears in a test below.
      if (next == areas.size() || areas[next].number != number) continue;
      const Area& area = areas[next++];
      AreaInfo info{area.number, {}};
      info.record.areaName = "Area " + std::to_string(area.number);
      ledger.areaBegins(info);
      std::uint32_t position = 0;
      for (const Record& record : area.records) {
        Entry entry;
        entry.area = area.number;
        entry.position = ++position;
        // Padded with blanks to 12 characters, while the found file below carries the name without
        // them.
        entry.record.fileName = record.name + std::string(12 - record.name.size(), ' ');
        entry.kind = record.size ? EntryKind::kFile : EntryKind::kLost;
        if (record.size) {
          entry.found = FoundFile{record.name, *record.size, record.stamp, record.beingWritten};
        }
        ledger.entry(entry);
        // Taken right after the record's own entry, before the continuation is sent, so index i
        // belongs to record i.
        histories.push_back(ledger.history());
        // A continuation tells nothing new.
        Entry continuation;
        continuation.kind = EntryKind::kContinuation;
        ledger.entry(continuation);
      }
      ledger.areaEnds(info, {});
    }
    // The lists of arrived, gone and moved files are asked for after the stream has ended, since a
    // row can only be called gone or moved once all areas have been seen.
    ledger.streamEnds();
    ledger.forEachArrived([&](const ArrivedFile& file) {
      arrived.push_back(std::to_string(file.file.area) + ":" + file.file.name +
                        (file.updated ? " updated" : ""));
    });
    ledger.forEachGone([&](const ManifestFile& file) {
      gone.push_back(std::to_string(file.area) + ":" + file.name);
    });
    ledger.forEachMoved([&](const MovedFile& file) {
      moved.push_back(std::to_string(file.from.area) + ":" + file.from.name + ">" +
                      std::to_string(file.to.area) + ":" + file.to.name);
    });
    ledger.runEnds({});
    // The manifest is looked up by its host name only after the commit, so the text compared is
    // the published one.
    planned.publication.commit();
    const auto key = MemoryFileSystem::keyOfHost("m.txt");
    manifest = fileSystem.entry(*key)->data;
  }
};

constexpr std::string_view kNow = "2024-01-05T03:00:00+01:00";

TEST(ManifestLedger, AFirstRunRecordsEveryFileAndAnnouncesNone) {
  LedgerRun run(std::nullopt);
  // Listed out of order on purpose. "a.zip" comes before "A.ZIP" in the list, so it is occurrence
  // 1, and both move ahead of "B.ZIP" when the area is sorted.
  run.run({{2, {{"B.ZIP", 20}, {"a.zip", 10}, {"GONE.ZIP", std::nullopt}, {"A.ZIP", 5}}}});
  EXPECT_EQ(run.manifest, std::string("# dorantek manifest 1\n# run ") + std::string(kNow) +
                              "\n"
                              "2\ta.zip\t1\t10\t1992-03-03T10:15:00\t\t" +
                              std::string(kNow) +
                              "\n"
                              "2\tA.ZIP\t2\t5\t1992-03-03T10:15:00\t\t" +
                              std::string(kNow) +
                              "\n"
                              "2\tB.ZIP\t1\t20\t1992-03-03T10:15:00\t\t" +
                              std::string(kNow) +
                              "\n"
                              "2\tGONE.ZIP\t1\t\t\tlost\t\n");
  // With nothing to compare against, a found file is recorded, not arrived; a lost one is lost in
  // any run.
  for (const FileHistory& history : run.histories) {
    EXPECT_TRUE(history.arrival == Arrival::kRecorded || history.arrival == Arrival::kLost);
  }
  EXPECT_EQ(run.histories[0].firstFound, (Moment{stampOf(2024, 1, 5, 3), 60}));
  EXPECT_FALSE(run.histories[2].firstFound);
  EXPECT_TRUE(run.arrived.empty());
  // The count of 4 includes the lost record, which also gets a row.
  EXPECT_EQ(
      run.console.console,
      "dorantek: no manifest yet at /board/m.txt (m.txt); 4 files recorded, none announced.\n");
}

TEST(ManifestLedger, EachRecordIsToldAgainstTheRowOfItsNameAndOccurrence) {
  const std::string before = "2023-06-01T03:00:00+02:00";
  const std::string previous = std::string(kHead) + "1\tKEEP.ZIP\t1\t10\t1992-03-03T10:15:00\t\t" +
                               before + "\n" + "1\tLOST.ZIP\t1\t30\t1992-03-03T10:15:00\t\t" +
                               before + "\n" + "1\tNEVER.ZIP\t1\t\t\tlost\t\n" +
                               "1\tSIZE.ZIP\t1\t40\t1992-03-03T10:15:00\t\t" + before + "\n" +
                               "1\tSTAMP.ZIP\t1\t50\t1992-03-03T10:15:00\t\t" + before + "\n" +
                               "1\tTWICE.ZIP\t1\t60\t1992-03-03T10:15:00\t\t" + before + "\n" +
                               "1\tWAS.ZIP\t1\t70\t1992-03-03T10:15:00\tlost\t" + before + "\n";
  LedgerRun run(previous);
  run.run({{1,
            {{"keep.zip", 10},  // another spelling of the same record
             {"LOST.ZIP", std::nullopt},
             {"NEVER.ZIP", 20},
             {"SIZE.ZIP", 41},
             {"STAMP.ZIP", 50, stampOf(1992, 3, 3, 10, 15, 2)},
             {"TWICE.ZIP", 60},
             {"twice.zip", 60},  // its second occurrence has no row
             {"WAS.ZIP", 70},    // lost last night, back as it was
             {"NEW.ZIP", 80},
             {"ALL.TXT", 90, stampOf(2024, 1, 5, 3), true}}}});
  // The last value only makes the sizes equal: the loop stops before it, and ALL.TXT is tested on
  // its own as unchanged.
  const std::vector<Arrival> expected = {
      Arrival::kUnchanged, Arrival::kLost,      Arrival::kArrived, Arrival::kUpdated,
      Arrival::kUpdated,   Arrival::kUnchanged, Arrival::kArrived, Arrival::kUnchanged,
      Arrival::kArrived,   Arrival::kArrived};
  ASSERT_EQ(run.histories.size(), expected.size());
  // A list the run writes itself, no row or not, is never announced.
  for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run.histories[i].arrival, expected[i]);
  }
  EXPECT_EQ(run.histories.back().arrival, Arrival::kUnchanged);
  // Only arrived files take a number, in the order listed. SIZE.ZIP and STAMP.ZIP are updated and
  // take none, so 1, 2 and 3 go to NEVER.ZIP, twice.zip and NEW.ZIP.
  EXPECT_EQ(run.histories[2].arrivalNumber, 1u);
  EXPECT_EQ(run.histories[6].arrivalNumber, 2u);
  EXPECT_EQ(run.histories[8].arrivalNumber, 3u);
  // First found: carried for a file found before, also lost or updated.
  const Moment old{stampOf(2023, 6, 1, 3), 120};
  const Moment now{stampOf(2024, 1, 5, 3), 60};
  EXPECT_EQ(run.histories[0].firstFound, old);
  EXPECT_EQ(run.histories[1].firstFound, old);
  // NEVER.ZIP had a row but no time in it, so its first finding is this run.
  EXPECT_EQ(run.histories[2].firstFound, now);
  EXPECT_EQ(run.histories[3].firstFound, old);
  EXPECT_EQ(run.histories[7].firstFound, old);
  EXPECT_EQ(run.histories[8].firstFound, now);

  const std::string n(kNow);
  // Rows take the spelling, size and stamp of this run but keep the time first found. A lost file
  // keeps its last known size and stamp, and WAS.ZIP loses its mark because it is back.
  EXPECT_EQ(run.manifest, "# dorantek manifest 1\n# run " + n + "\n" +
                              "1\tALL.TXT\t1\t90\t2024-01-05T03:00:00\t\t" + n + "\n" +
                              "1\tkeep.zip\t1\t10\t1992-03-03T10:15:00\t\t" + before + "\n" +
                              "1\tLOST.ZIP\t1\t30\t1992-03-03T10:15:00\tlost\t" + before + "\n" +
                              "1\tNEVER.ZIP\t1\t20\t1992-03-03T10:15:00\t\t" + n + "\n" +
                              "1\tNEW.ZIP\t1\t80\t1992-03-03T10:15:00\t\t" + n + "\n" +
                              "1\tSIZE.ZIP\t1\t41\t1992-03-03T10:15:00\t\t" + before + "\n" +
                              "1\tSTAMP.ZIP\t1\t50\t1992-03-03T10:15:02\t\t" + before + "\n" +
                              "1\tTWICE.ZIP\t1\t60\t1992-03-03T10:15:00\t\t" + before + "\n" +
                              "1\ttwice.zip\t2\t60\t1992-03-03T10:15:00\t\t" + n + "\n" +
                              "1\tWAS.ZIP\t1\t70\t1992-03-03T10:15:00\t\t" + before + "\n");
  // In the order listed, not sorted: twice.zip stands before NEW.ZIP.
  EXPECT_EQ(run.arrived,
            (std::vector<std::string>{"1:NEVER.ZIP", "1:SIZE.ZIP updated", "1:STAMP.ZIP updated",
                                      "1:twice.zip", "1:NEW.ZIP"}));
  // LOST.ZIP has no file but its record is still listed, so it is not gone.
  EXPECT_TRUE(run.gone.empty());
  EXPECT_TRUE(run.moved.empty());
  EXPECT_EQ(run.console.console, "");
}

TEST(ManifestLedger, RowsNoLongerListedAreGoneAndAcrossAreasMoved) {
  const std::string t = "2023-06-01T03:00:00+00:00";
  const std::string previous =
      std::string(kHead) +
      // Area 2 is left out now: its rows are gone, or moved where they arrive.
      "2\tDOWN.ZIP\t1\t5\t1992-03-03T10:15:00\t\t" + t + "\n" +
      "2\tUP.ZIP\t1\t10\t1992-03-03T10:15:00\t\t" + t + "\n" +
      // Area 5 stays; a record goes, one leaves for area 9, one for area 3.
      "5\tBACK.ZIP\t1\t20\t1992-03-03T10:15:00\t\t" + t + "\n" +
      "5\tDROP.ZIP\t1\t30\t1992-03-03T10:15:00\t\t" + t + "\n" +
      "5\tMOVE.ZIP\t1\t40\t1992-03-03T10:15:00\t\t" + t + "\n" + "5\tNEVER.ZIP\t1\t\t\tlost\t\n" +
      // Area 7 is gone whole (no FILEAREA.7 this run).
      "7\tSEVEN.ZIP\t1\t70\t1992-03-03T10:15:00\t\t" + t + "\n" +
      "9\tSTAY.ZIP\t1\t90\t1992-03-03T10:15:00\t\t" + t + "\n";
  LedgerRun run(previous);
  // A move pairs a row that is no longer listed with an arrival of the same folded name and size
  // in another area, before or after the old one. MOVE.ZIP had 40 bytes, so the one of 41 in area
  // 8 does not match and the one in area 9 does.
  run.run({{3, {{"back.zip", 20}}},  // from area 5, to an area before it
           {5, {}},
           {8, {{"UP.ZIP", 10}, {"MOVE.ZIP", 41}}},  // UP.ZIP from area 2; MOVE.ZIP resized
           {9, {{"STAY.ZIP", 90}, {"SEVEN.ZIP", 70}, {"MOVE.ZIP", 40}}}},
          {2});
  // The order is by name, not by area: UP.ZIP comes last although it left area 2.
  EXPECT_EQ(run.moved, (std::vector<std::string>{"5:BACK.ZIP>3:back.zip", "5:MOVE.ZIP>9:MOVE.ZIP",
                                                 "7:SEVEN.ZIP>9:SEVEN.ZIP", "2:UP.ZIP>8:UP.ZIP"}));
  // NEVER.ZIP was never found, yet its row counts as gone once the record is no longer listed.
  EXPECT_EQ(run.gone, (std::vector<std::string>{"2:DOWN.ZIP", "5:DROP.ZIP", "5:NEVER.ZIP"}));
  // Arrived: the resized MOVE.ZIP has no partner; the moved ones are not.
  EXPECT_EQ(run.arrived, (std::vector<std::string>{"8:MOVE.ZIP"}));
}

TEST(ManifestLedger, AManifestThatIsNoManifestStopsBeforeTheRunBegins) {
  MemoryFileSystem fileSystem;
  testing_support::MemoryConsole console;
  OffsetClock clock;
  Platform platform{fileSystem, console, clock};
  fileSystem.addHostFile("m.txt",
                         std::string(kHead) + "1\tB\t1\t\t\tlost\t\n1\tA\t1\t\t\tlost\t\n");
  PlannedManifest planned(platform);
  try {
    // The constructor alone has to stop; begin() is not called in this test.
    ManifestLedger ledger(platform, planned.publication, planned.file, "m.txt");
    FAIL() << "no stop";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.kind, StopKind::kEnded);
    EXPECT_EQ(stop.code, 1);
    EXPECT_EQ(stop.location,
              "dorantek: /board/m.txt (m.txt) line 4: \"A\" comes after a name that folds to \"b\" "
              "on line 3; an "
              "area's rows are sorted by name, folded to lower case.");
  }
  // Nothing was created.
  EXPECT_EQ(fileSystem.writtenFiles(), std::set<std::string>{});
}

// An area too large to make its text whole is written in pieces, after the
// areas before it, in order, on helpers or not.
TEST(ManifestLedger, LargeAreasAreWrittenWholeAndInOrder) {
  std::vector<Record> records;
  for (int i = 0; i < 6000; ++i) {
    // 7919 shares no factor with 6000, so i * 7919 % 6000 gives each number from 0 to 5999 once,
    // in mixed order: 0, 1919, 3838 and so on. Every name is unique and the area arrives unsorted.
    records.push_back({"F" + std::to_string((i * 7919) % 6000) + ".ZIP", 100});
  }
  for (const unsigned threads : {0u, 3u}) {
    SCOPED_TRACE(threads);
    LedgerRun first(std::nullopt, threads);
    first.run({{1, records}, {2, {{"A.ZIP", 1}}}, {3, records}});
    std::istringstream lines(first.manifest);
    std::string line;
    std::vector<std::string> keys;
    while (std::getline(lines, line)) {
      // The key is area and name, up to the second tab. The search starts at index 2, just past
      // the first tab, which holds for areas of one digit.
      if (!line.starts_with("#")) keys.push_back(line.substr(0, line.find('\t', 2)));
    }
    ASSERT_EQ(keys.size(), 12001u);
    // Area 1 fills indexes 0 to 5999, so the one row of area 2 must come next, before area 3.
    EXPECT_EQ(keys[6000], "2\tA.ZIP");
    // Read back as a manifest, and the same for a second run.
    LedgerRun second(first.manifest, threads);
    second.run({{1, records}, {2, {{"A.ZIP", 1}}}, {3, records}});
    // The clock is fixed and the times first found are carried over, so the second run must give
    // the same bytes.
    EXPECT_EQ(second.manifest, first.manifest);
    EXPECT_TRUE(second.arrived.empty());
  }
}

// A manifest that is there but cannot be opened or read stops the run with
// the host's error, before the run begins.
TEST(ManifestLedger, AManifestThatCannotBeReadStopsWithItsError) {
  struct Case {
    int openError;
    long reads;
    std::string location;
  };
  // Reading is made to fail at the first read and after one good read, so an error in the middle
  // of the file is not taken for its end.
  const Case cases[] = {
      {kAccessDenied, -1, "open m.txt"}, {kNoError, 0, "read m.txt"}, {kNoError, 1, "read m.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    MemoryFileSystem memory;
    memory.addHostFile("m.txt", std::string(kHead) + "1\tA\t1\t\t\tlost\t\n");
    testing_support::FaultyFileSystem fileSystem(memory);
    fileSystem.openReadError = c.openError;
    fileSystem.readsBeforeFailure = c.reads;
    testing_support::MemoryConsole console;
    OffsetClock clock;
    Platform platform{fileSystem, console, clock};
    PlannedManifest planned(platform);
    try {
      ManifestLedger ledger(platform, planned.publication, planned.file, "m.txt");
      FAIL() << "no stop";
    } catch (const Stop& stop) {
      EXPECT_EQ(stop.kind, StopKind::kIoFailure);
      // A failed open must pass on the host's own code; both failed reads end in kReadError.
      EXPECT_EQ(stop.code, c.openError != kNoError ? c.openError : kReadError);
      EXPECT_EQ(stop.location, c.location);
      EXPECT_EQ(stop.file, FailedFile::kHostPath);
    }
  }
  // Not there at all: a first run.
  MemoryFileSystem memory;
  testing_support::MemoryConsole console;
  OffsetClock clock;
  Platform platform{memory, console, clock};
  PlannedManifest planned(platform);
  ManifestLedger ledger(platform, planned.publication, planned.file, "m.txt");
  // A missing file is no error: the constructor returns and only reports that there was no
  // previous run.
  EXPECT_FALSE(ledger.previousRun());
}

struct Number {
  std::uint64_t value;
  // The place in the input. NumberLess ignores it, so the order among equal values is left open
  // and not tested.
  std::uint64_t order;
};
struct NumberLess {
  bool operator()(const Number& a, const Number& b) const { return a.value < b.value; }
};

TEST(ManifestExternalSort, ManyRunsMergeIntoOneOrder) {
  for (const std::uint64_t count :
       {std::uint64_t{0}, std::uint64_t{5}, std::uint64_t{3 * 16 * 1024 + 7}}) {
    SCOPED_TRACE(count);
    MemoryFileSystem fileSystem;
    manifest::ExternalSort<Number, NumberLess> sort(fileSystem);
    // 7919 and 10007 are primes, so the values run through 0 to 10006 in mixed order (0, 7919,
    // 5831) and then repeat. With 49159 items each value comes four or five times.
    for (std::uint64_t i = 0; i < count; ++i) sort.add({(i * 7919) % 10007, i});
    // All items are added before finish(), and the cursor is taken after it.
    sort.finish();
    auto cursor = sort.cursor();
    Number number{};
    std::uint64_t seen = 0;
    // Zero is the smallest unsigned value, so the first number passes whatever it is.
    std::uint64_t last = 0;
    while (cursor.next(number)) {
      EXPECT_LE(last, number.value);
      last = number.value;
      ++seen;
    }
    // The order alone would not show items dropped or given twice; the count does. For a count of
    // 0 it also shows that the cursor ends at once.
    EXPECT_EQ(seen, count);
  }
}

}  // namespace
}  // namespace dorantek
