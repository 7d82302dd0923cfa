// The two record formats of the board, decoded from bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bbsdata/arearecord.h"
#include "bbsdata/areascan.h"
#include "bbsdata/filerecord.h"
#include "boardkit.h"
#include "support/fakes.h"

namespace dorantek {
namespace {

using namespace std::string_literals;
using boardkit::areaRecord;
using boardkit::fileRecord;
using testing_support::MemoryReadableFile;
using testing_support::stopOf;

TEST(DecodeAreaRecord, ReadsEachFieldAtItsOffset) {
  // Every byte not read is 0x7F, so a field read from the wrong place shows.
  std::string bytes(kAreaRecordSize, '\x7F');
  // The s suffix keeps the 0x00 in the literal. Without it the text would end before that byte, 5
  // bytes would replace 6, and every later offset would shift by one.
  bytes.replace(0, 6, "Games\0"s);
  bytes.replace(82, 14, "C:\\FILES\\GAME\0"s);
  // The level is stored low byte first: 0x34 then 0x12 is 0x1234, where the other order would give
  // 0x3412.
  bytes[123] = '\x34';
  bytes[124] = '\x12';
  // A 0x00 in the first byte ends the text at once; the 0x7F bytes behind it must not show up.
  bytes.replace(147, 1, "\0"s);
  const AreaRecord record = decodeAreaRecord(bytes);
  EXPECT_EQ(record.areaName, "Games");
  EXPECT_EQ(record.areaPath, "C:\\FILES\\GAME");
  EXPECT_EQ(record.securityLevel, 0x1234);
  EXPECT_EQ(record.withholdText, "");

  // Fields filled to their last byte decode as empty, even though a 0x00 follows
  // directly after them.
  std::string full(kAreaRecordSize, '\0');
  // The name fills bytes 0 to 40 and byte 41 is 0x00, so a search running past the field would
  // return 41 letters.
  full.replace(0, 41, std::string(41, 'N'));
  full.replace(82, 41, std::string(41, 'P'));
  full.replace(147, 40, std::string(40, 'W'));
  const AreaRecord unterminated = decodeAreaRecord(full);
  EXPECT_EQ(unterminated.areaName, "");
  EXPECT_EQ(unterminated.areaPath, "");
  EXPECT_EQ(unterminated.withholdText, "");

  // The longest values that fit, and control bytes passed through unchanged.
  const AreaRecord longest = decodeAreaRecord(
      areaRecord(std::string(40, 'N'), "\x01\x1B[2J\xE1", 65535, std::string(39, 'W')));
  // With their 0x00, 40 characters fill the 41-byte name field and 39 fill the 40-byte withhold
  // field.
  EXPECT_EQ(longest.areaName, std::string(40, 'N'));
  EXPECT_EQ(longest.areaPath, "\x01\x1B[2J\xE1");
  EXPECT_EQ(longest.securityLevel, 65535);
  EXPECT_EQ(longest.withholdText, std::string(39, 'W'));
}

TEST(IsListed, NeedsTheLevelNoWithholdTextAndANameOfTwoCharacters) {
  // The row with 40000 against 32000 is the telling one for unsigned levels: as a signed 16-bit
  // number 40000 would be -25536 and pass. An overfilled field reads as empty, which lists an area
  // when it is the withhold text but hides it when it is the name.
  const struct {
    std::string label;
    std::string record;
    std::uint16_t configured;
    bool listed;
  } cases[] = {
      {"level equal", areaRecord("Games", "G\\", 100), 100, true},
      {"level one above", areaRecord("Games", "G\\", 101), 100, false},
      {"level 0", areaRecord("Games", "G\\", 0), 0, true},
      {"levels compared unsigned", areaRecord("Games", "G\\", 40000), 65535, true},
      {"levels compared unsigned, above", areaRecord("Games", "G\\", 40000), 32000, false},
      {"withheld", areaRecord("Games", "G\\", 10, "Sysop review"), 100, false},
      {"withheld by one blank", areaRecord("Games", "G\\", 10, " "), 100, false},
      {"withhold field without 0x00 reads empty",
       areaRecord("Games", "G\\", 10, std::string(40, 'W')), 100, true},
      {"name A", areaRecord("A", "G\\", 10), 100, false},
      {"name AB", areaRecord("AB", "G\\", 10), 100, true},
      {"empty name", areaRecord("", "G\\", 10), 100, false},
      {"name without 0x00", areaRecord(std::string(41, 'N'), "G\\", 10), 100, false},
      {"empty path still listed", areaRecord("Games", "", 10), 100, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isListed(decodeAreaRecord(c.record), c.configured), c.listed) << c.label;
  }

  // A name field whose first byte is 0x00 but whose second is not: empty name.
  std::string hollow = areaRecord("", "G\\", 10);
  // The name bytes are now 0x00 and 'B', so a test of the second byte alone would wrongly take
  // this for a name of two characters.
  hollow[1] = 'B';
  EXPECT_FALSE(isListed(decodeAreaRecord(hollow), 100));
}

TEST(AreaDatabase, ReadsRecordNAndFailsWith100BeyondTheEndOrWhenCutShort) {
  const std::string database = areaRecord("First", "ONE\\", 1) + areaRecord("Second", "TWO\\", 2) +
                               areaRecord("Third", "THREE\\", 3).substr(0, 200);
  // Positioned reads handed out 50 bytes at a time still give whole records.
  AreaDatabase areas(std::make_unique<MemoryReadableFile>(database, 50));
  // Records are numbered from 1, and reading 2, 1, 2 shows that each call goes by its number and
  // not by where the last one stopped.
  EXPECT_EQ(areas.readAreaRecord(2).areaName, "Second");
  EXPECT_EQ(areas.readAreaRecord(1).areaName, "First");
  EXPECT_EQ(areas.readAreaRecord(2).securityLevel, 2);

  // Record 3 is cut to 200 bytes, 4 starts beyond the data and 200 lies far beyond it; the three
  // cases must give the same stop.
  for (const int n : {3, 4, 200}) {
    const Stop stop = stopOf([&] { areas.readAreaRecord(n); });
    EXPECT_EQ(stop.kind, StopKind::kIoFailure) << n;
    EXPECT_EQ(stop.code, 100) << n;
    EXPECT_EQ(stop.location, "read Filearea.bbs") << n;
  }

  AreaDatabase empty(std::make_unique<MemoryReadableFile>(""));
  EXPECT_EQ(stopOf([&] { empty.readAreaRecord(1); }).code, 100);

  // A failure the host reports keeps its own number.
  AreaDatabase failing(std::make_unique<MemoryReadableFile>(database, SIZE_MAX, 500, 5));
  // Record 1 still reads, so the code 5 comes from reading record 2. Code 100 is kept for data
  // that ends too soon.
  EXPECT_EQ(failing.readAreaRecord(1).areaName, "First");
  EXPECT_EQ(stopOf([&] { failing.readAreaRecord(2); }).code, 5);
}

// Counting records ahead without decoding them tells named ones as the decoded
// record's name does: blanks before the field's 0 byte, or a field without one,
// name nothing.
TEST(RecordNamesFile, AsTheDecodedNameTells) {
  const std::string cases[] = {
      fileRecord("README.TXT", "x"),
      fileRecord("", "A comment"),
      fileRecord("   ", "blanks"),
      fileRecord("  A", "a name after blanks"),
      fileRecord(std::string(12, ' '), "twelve blanks"),
      fileRecord(std::string(13, 'X'), "no 0 byte"),
      std::string(12, ' ') + "X" + std::string(kFileRecordSize - 13, '\0'),
      std::string(12, ' ') + std::string(kFileRecordSize - 12, '\0'),
  };
  const bool named[] = {true, false, false, true, false, false, false, false};
  FileRecord record;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(cases[i].size(), kFileRecordSize);
    decodeFileRecord(cases[i], record);
    EXPECT_EQ(recordNamesFile(cases[i]), named[i]) << i;
    EXPECT_EQ(record.fileName != std::string(12, ' '), named[i]) << i;
  }
}

TEST(DecodeFileRecord, PadsTheNameToTwelveAndKeepsTheDescription) {
  const struct {
    std::string bytes;
    std::string name;
    std::string description;
  } cases[] = {
      {fileRecord("README.TXT", "Read me first"), "README.TXT  ", "Read me first"},
      {fileRecord("", "A comment line"), "            ", "A comment line"},
      {fileRecord("", ""), "            ", ""},
      {fileRecord("LONGNAME.ZIP", std::string(79, 'd')), "LONGNAME.ZIP", std::string(79, 'd')},
      // Fields filled without a 0x00 read as empty.
      {fileRecord(std::string(13, 'X'), std::string(80, 'd')), "            ", ""},
      {fileRecord("A\x01\x1B"
                  "B",
                  "\x07\xE1\x1A"),
       "A\x01\x1B"
       "B        ",
       "\x07\xE1\x1A"},
  };
  // One record serves all rows, so a field that decodes as empty must overwrite what the row
  // before left in it.
  FileRecord record;
  for (const auto& c : cases) {
    // The overfilled rows must be one record long too, or their description would sit at a shifted
    // offset.
    ASSERT_EQ(c.bytes.size(), kFileRecordSize);
    decodeFileRecord(c.bytes, record);
    // README.TXT has 10 characters and gets 2 blanks. Control bytes count as characters, so the
    // 4-byte name in the last row gets 8.
    EXPECT_EQ(record.fileName, c.name) << c.name;
    EXPECT_EQ(record.description, c.description) << c.name;
  }

  // A name of 12 characters in the 13-byte field, and bytes 13 to 21 not read.
  std::string bytes = fileRecord("ABCDEFGH.ZIP", "desc");
  // These 9 bytes lie between the name field and the description, which starts at byte 22 and
  // takes the remaining 80 of the 102 bytes.
  bytes.replace(13, 9, std::string(9, 'Z'));
  decodeFileRecord(bytes, record);
  EXPECT_EQ(record.fileName, "ABCDEFGH.ZIP");
  EXPECT_EQ(record.description, "desc");
}

TEST(AreaFileList, ReadsWholeRecordsThenFailsOnAPartialOne) {
  // 250 bytes: two records and 46 bytes of a third.
  const std::string bytes =
      fileRecord("ONE.ZIP", "first") + fileRecord("TWO.ZIP", "second") + std::string(46, 'x');
  // The chunk limits how much one read hands out: at 7 bytes a record needs at least 15 reads, at
  // 102 a read can end exactly on a record. The results must not depend on it.
  for (const std::size_t chunk : {std::size_t{7}, std::size_t{102}, SIZE_MAX}) {
    AreaFileList list(std::make_unique<MemoryReadableFile>(bytes, chunk), "FILEAREA.4");
    FileRecord record;
    ASSERT_FALSE(list.atEnd());
    list.readFileRecord(record);
    EXPECT_EQ(record.fileName, "ONE.ZIP     ");
    ASSERT_FALSE(list.atEnd());
    list.readFileRecord(record);
    EXPECT_EQ(record.description, "second");
    ASSERT_FALSE(list.atEnd()) << "a partial record is not the end";
    // The 46 bytes left over are reported as a failure; atEnd stays false so that a loop like the
    // one further down gets here instead of ending quietly.
    const Stop stop = stopOf([&] { list.readFileRecord(record); });
    EXPECT_EQ(stop.kind, StopKind::kIoFailure);
    EXPECT_EQ(stop.code, 100);
    EXPECT_EQ(stop.location, "read FILEAREA.4");
  }

  AreaFileList empty(std::make_unique<MemoryReadableFile>(""), "FILEAREA.1");
  EXPECT_TRUE(empty.atEnd());
  // Asking again at the end must give the same answer.
  EXPECT_TRUE(empty.atEnd());

  // Many records, more than one buffer's worth, come out in file order.
  std::string many;
  // This makes 153000 bytes. A chunk of 1000 holds 9 records and 82 bytes of a tenth, so records
  // straddle the reads.
  for (int i = 0; i < 1500; ++i) many += fileRecord("F" + std::to_string(i), "");
  AreaFileList list(std::make_unique<MemoryReadableFile>(many, 1000), "FILEAREA.2");
  FileRecord record;
  int count = 0;
  while (!list.atEnd()) {
    list.readFileRecord(record);
    // Cutting at the first blank removes the padding. The number in the name must equal the count
    // of records read before it, which catches a lost, repeated or swapped record.
    ASSERT_EQ(record.fileName.substr(0, record.fileName.find(' ')), "F" + std::to_string(count));
    ++count;
  }
  EXPECT_EQ(count, 1500);

  // A failure the host reports keeps its number.
  AreaFileList failing(std::make_unique<MemoryReadableFile>(many, SIZE_MAX, 204, 5), "FILEAREA.9");
  // 204 bytes are exactly two records, so both reads succeed. The error then comes out of atEnd,
  // which has to look for more data and must not take the failure for the end.
  failing.readFileRecord(record);
  failing.readFileRecord(record);
  EXPECT_EQ(stopOf([&] { failing.atEnd(); }).code, 5);
}

// Later dots are ordinary characters, so a.b.c gives b.c. A name without a dot gives its own first
// three characters, as FILEAREA gives FIL.
TEST(ExtensionOf, TakesUpToThreeCharactersAfterTheFirstDot) {
  const struct {
    std::string name;
    std::string want;
  } cases[] = {
      {"FILEAREA.1", "1"},      {"FILEAREA.12", "12"}, {"FILEAREA.BBS", "BBS"},
      {"FILEAREA.1234", "123"}, {"FILEAREA.", ""},     {"filearea.007", "007"},
      {"FILEAREA", "FIL"},      {"AB", "AB"},          {"a.b.c", "b.c"},
      {".hidden", "hid"},
  };
  for (const auto& c : cases) EXPECT_EQ(extensionOf(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace dorantek
