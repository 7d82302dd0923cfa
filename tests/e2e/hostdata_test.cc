// The board's own files as the real binary reads them: the area scan, the area
// database, the file lists, and the look-up of every listed file on disk.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "boardkit.h"
#include "support/run.h"
#include "support/specialfiles.h"
#include "support/unwritable.h"

namespace {

using boardkit::areaRecord;
using boardkit::fileRecord;
using boardkit::makeFile;
using boardkit::writeFile;
using testing_support::classicConsole;
using testing_support::fileExists;
using testing_support::filesBelow;
using testing_support::readFile;
using testing_support::runDorantek;
using testing_support::RunOptions;
using testing_support::ScratchDir;

// Dorantek.cfg (level 100, no new-files list, the lists in LISTS), header and footer.
void writeSettings(const ScratchDir& board) {
  // One value per line, read by position: the level, the second number, the names of the four
  // lists, header, footer, then three directories. Tests that look in LISTS or expect "Footer" in
  // the output depend on this order.
  writeFile(board / "Dorantek.cfg",
            "100\r\n0\r\nALLFILES.TXT\r\nDIRLIST.TXT\r\nNEWFILES.TXT\r\nSUMMARY.TXT\r\n"
            "HEADER.TXT\r\nFOOTER.TXT\r\nLISTS\r\nLISTS\r\nLISTS\r\n");
  writeFile(board / "HEADER.TXT", "Header\r\n");
  writeFile(board / "FOOTER.TXT", "Footer\r\n");
  std::filesystem::create_directories(board / "LISTS");
}

// Some tests also call this after a run that stopped, when there is no list; their checks then
// expect the text not to be found.
std::string allFiles(const ScratchDir& board) { return readFile(board / "LISTS/ALLFILES.TXT"); }

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The line of a file found on disk starts with its padded name and a size column.
std::string foundLine(const std::string& name, const std::string& kb) {
  // The name is padded to 12 columns and the size right-aligned in 6, so "GAME.ZIP" and "50" give
  // the name, five spaces, four more spaces and "50k ". A name over 12 or a size over 6 characters
  // would wrap the unsigned subtraction and make std::string throw.
  return name + std::string(12 - name.size(), ' ') + " " + std::string(6 - kb.size(), ' ') + kb +
         "k ";
}
std::string lostLine(const std::string& name) {
  // Same 12-character limit on the name as in foundLine; "DANGLING.ZIP" just fits, with no
  // padding.
  return name + std::string(12 - name.size(), ' ') + "    (Lost in Space)";
}

// Each decoy misses the search in its own way: AREAS.BBS has another base name, FILEAREA has no
// extension, and FILEAREA.5 is a directory.
TEST(AreaScan, NoFileAreaListGivesMessage7AndTouchesNothing) {
  ScratchDir board;
  writeSettings(board);
  // Filearea.bbs itself matches the search; without it nothing does.
  writeFile(board / "AREAS.BBS", areaRecord("Games", "GAMES\\", 10));
  writeFile(board / "FILEAREA", "");
  std::filesystem::create_directories(board / "FILEAREA.5");  // a directory is no list
  // Taken once the decoys exist, so that the comparison after the run shows only what the run
  // itself added or removed.
  const auto before = filesBelow(board.path());
  const auto result = runDorantek(board.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  const std::string classic = classicConsole(result.err);
  // The expected message is 48 characters long with both line ends. Without this check, a shorter
  // text would wrap the offset below and substr would throw instead of failing the test.
  ASSERT_GE(classic.size(), 48u);
  EXPECT_EQ(classic.substr(classic.size() - 48),
            "\nError while trying to find Filearea.??? files.\n");
  EXPECT_EQ(filesBelow(board.path()), before);
  EXPECT_EQ(readFile(board / "HEADER.TXT"), "Header\r\n");
}

TEST(AreaScan, OnlyTheAreaDatabaseGivesListsWithoutAreas) {
  ScratchDir board;
  writeSettings(board);
  writeFile(board / "filearea.bbs", areaRecord("Games", "GAMES\\", 10));
  const auto result = runDorantek(board.path());
  EXPECT_EQ(result.status, 0) << result.err << result.out;
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(contains(classicConsole(result.err), "Filearea.???"));
  EXPECT_TRUE(contains(allFiles(board), "Footer\r\n"));
  EXPECT_FALSE(contains(allFiles(board), "Directory: "));
  EXPECT_EQ(readFile(board / "LISTS/DIRLIST.TXT"), "");
}

// The extension is turned into a number and the list is opened under that number, not under the
// name found. So 007 leads to FILEAREA.7, which is not on disk, and 257 comes out as 1 (257 -
// 256). Extensions 0 and 201 reach no area and are no error.
TEST(AreaScan, ExtensionsNameTheAreaThatIsThenOpenedByItsNumber) {
  const struct {
    std::string listName;  // the only list file on disk
    int status;
    std::string stdoutText;
    int heading;  // the area reached (whose heading is written), or 0
  } cases[] = {
      // The area is reached before its list is opened.
      {"FILEAREA.007", 2, "Runtime error 002 at open FILEAREA.7.\n", 7},
      {"FILEAREA.257", 2, "Runtime error 002 at open FILEAREA.1.\n", 1},
      {"FILEAREA.7", 0, "", 7},
      {"filearea.7", 0, "", 7},  // found case-blind when the area is opened
      {"FILEAREA.0", 0, "", 0},
      {"FILEAREA.201", 0, "", 0},
  };
  for (const auto& c : cases) {
    ScratchDir board;
    writeSettings(board);
    std::string database;
    // Seven records, so that the database can supply area 7; with fewer, the run would stop at the
    // database before it tried to open the list.
    for (int n = 1; n <= 7; ++n) database += areaRecord("Area " + std::to_string(n), "A\\", 10);
    writeFile(board / "Filearea.bbs", database);
    writeFile(board / c.listName, fileRecord("", "area comment"));
    const auto result = runDorantek(board.path());
    EXPECT_EQ(result.status, c.status) << c.listName << result.err;
    EXPECT_EQ(result.out, c.stdoutText) << c.listName;
    // Areas 1 and 7 are the only ones a case can reach; checking both also shows that the other
    // one was not entered.
    for (const int n : {1, 7}) {
      const std::string number = std::to_string(n);
      EXPECT_EQ(contains(result.err, "\n" + number + " - Area " + number + "\n"), c.heading == n)
          << c.listName;
      // The console heading appears even when the run then stops, but the list is published only
      // by a complete run, so its heading is checked only then.
      if (c.status != 0) continue;
      EXPECT_EQ(contains(allFiles(board), "Directory: Area " + number + "\r\n"), c.heading == n)
          << c.listName;
    }
    // A run that stops leaves no list behind; a complete one lists the comment.
    EXPECT_EQ(fileExists(board / "LISTS/ALLFILES.TXT"), c.status == 0) << c.listName;
    EXPECT_EQ(contains(allFiles(board), "area comment\r\n"), c.status == 0 && c.heading != 0)
        << c.listName;
  }
}

// FILEAREA.2 makes the run ask for the second database record, which starts at byte 429. The first
// database ends exactly there, the second ends one byte before the record does, and the third has
// no bytes at all. The error names the database, since the record is read before the list is
// opened.
TEST(AreaDatabase, AnAreaBeyondTheLastRecordOrACutRecordStopsWith100) {
  const struct {
    std::string database;
    std::string label;
  } cases[] = {
      {areaRecord("Games", "G\\", 10), "one record, area 2 asked for"},
      {areaRecord("Games", "G\\", 10) + areaRecord("Tools", "T\\", 10).substr(0, 428),
       "second record one byte short"},
      {"", "empty database"},
  };
  for (const auto& c : cases) {
    ScratchDir board;
    writeSettings(board);
    writeFile(board / "Filearea.bbs", c.database);
    writeFile(board / "FILEAREA.2", "");
    const auto result = runDorantek(board.path());
    EXPECT_EQ(result.status, 100) << c.label;
    EXPECT_EQ(result.out, "Runtime error 100 at read Filearea.bbs.\n") << c.label;
    // Nothing is published: the board holds no list, nor a temporary file.
    EXPECT_EQ(filesBelow(board / "LISTS"), std::set<std::string>{}) << c.label;
  }
}

TEST(AreaDatabase, RecordFilesWithoutWritePermissionAreReadNormally) {
  ScratchDir board;
  writeSettings(board);
  writeFile(board / "Filearea.bbs", areaRecord("Games", "GAMES\\", 10));
  writeFile(board / "FILEAREA.1", fileRecord("GAME.ZIP", "Space game"));
  // 51234 bytes are 50.03 KiB, listed as 50k.
  makeFile(board / "GAMES/GAME.ZIP", 51234, boardkit::localTime(1992, 3, 3, 10, 15));
  // Both guards are named objects because they have to live until the run is over.
  const testing_support::UnwritableFile database(board / "Filearea.bbs");
  const testing_support::UnwritableFile list(board / "FILEAREA.1");
  if (!database.ok() || !list.ok()) GTEST_SKIP() << "cannot make a file unwritable here";
  const auto result = runDorantek(board.path());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(
      contains(allFiles(board), foundLine("GAME.ZIP", "50") + "03-03-1992  Space game\r\n"));
}

// Each record varies one condition around a listed area. A level equal to the configured 100 is
// listed and 101 is not; a name of two characters is listed and one of a single character is not.
// The 41-letter name is looked for by its first 40 letters.
TEST(AreaDatabase, TheListingTestDecidesWhichAreasAppear) {
  ScratchDir board;
  writeSettings(board);  // configured level 100
  const struct {
    std::string record;
    std::string name;
    bool listed;
  } areas[] = {
      {areaRecord("Level equal", "A\\", 100), "Level equal", true},
      {areaRecord("Level above", "A\\", 101), "Level above", false},
      {areaRecord("Withheld", "A\\", 10, "review"), "Withheld", false},
      {areaRecord("A", "A\\", 10), "A", false},
      {areaRecord("AB", "A\\", 10), "AB", true},
      {areaRecord(std::string(41, 'N'), "A\\", 10), std::string(40, 'N'), false},
  };
  std::string database;
  for (std::size_t i = 0; i < std::size(areas); ++i) {
    database += areas[i].record;
    // Area numbers start at 1, so the array's index 0 becomes FILEAREA.1. The lists are empty
    // because only the headings matter here.
    writeFile(board / ("FILEAREA." + std::to_string(i + 1)), "");
  }
  writeFile(board / "Filearea.bbs", database);
  const auto result = runDorantek(board.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string summary = readFile(board / "LISTS/SUMMARY.TXT");
  for (const auto& area : areas) {
    // The line end after the name keeps "A" from matching the heading of "AB"; the spaces in the
    // summary check do the same.
    EXPECT_EQ(contains(allFiles(board), "Directory: " + area.name + "\r\n"), area.listed)
        << area.name;
    EXPECT_EQ(contains(summary, " " + area.name + " "), area.listed) << area.name;
  }
  // Only "Level equal" and "AB" are listed. Both use the directory A\, which appears once for each
  // area and is not merged.
  EXPECT_EQ(readFile(board / "LISTS/DIRLIST.TXT"), "A\\\r\nA\\\r\n");
}

// The 46 bytes left over are not taken as the end of the list: the short read stops the run, and
// the lists begun by then are not published.
TEST(FileList, APartialLastRecordStopsWith100AfterTheWholeOnes) {
  ScratchDir board;
  writeSettings(board);
  writeFile(board / "Filearea.bbs", areaRecord("Games", "GAMES\\", 10));
  // 250 bytes: two records and 46 bytes of a third.
  writeFile(board / "FILEAREA.1",
            fileRecord("", "first") + fileRecord("", "second") + std::string(46, 'x'));
  const auto result = runDorantek(board.path());
  EXPECT_EQ(result.status, 100);
  EXPECT_EQ(result.out, "Runtime error 100 at read FILEAREA.1.\n");
  EXPECT_EQ(filesBelow(board / "LISTS"), std::set<std::string>{}) << "nothing published";
}

// An exact name wins: both.zip finds the 1024k file beside BOTH.ZIP. When only the case differs,
// the expected file is the first in byte order, capitals before small letters, so Both.Zip gives
// BOTH.ZIP (4k) and tie.ZIP gives Tie.zip (3k). These pairs need a file system that tells case
// apart.
TEST(FileLookUp, FindsFilesCaseBlindAndOnlyOrdinaryVisibleOnes) {
  ScratchDir board;
  writeSettings(board);
  writeFile(board / "Filearea.bbs", areaRecord("Games", "games\\", 10));
  const std::string dir = board / "GAMES";
  makeFile(dir + "/game.zip", 2048, boardkit::localTime(1992, 3, 3));
  makeFile(dir + "/BOTH.ZIP", 4096, boardkit::localTime(1992, 3, 3));
  makeFile(dir + "/both.zip", 1024 * 1024, boardkit::localTime(1992, 3, 3));
  makeFile(dir + "/Tie.zip", 3072, boardkit::localTime(1992, 3, 3));
  makeFile(dir + "/tIE.zip", 8192, boardkit::localTime(1992, 3, 3));
  makeFile(dir + "/GAME2.ZIP", 5120, boardkit::localTime(1992, 3, 3));
  makeFile(dir + "/.HIDDEN.ZIP", 2048, boardkit::localTime(1992, 3, 3));
  std::filesystem::create_directories(dir + "/FOLDER.ZIP");
  // The skip comes before the run, so on other hosts none of the cases below is checked.
  if (!testing_support::kPosixHost) GTEST_SKIP() << "FIFOs are POSIX files";
  ASSERT_TRUE(testing_support::makeFifo(dir + "/PIPE.ZIP"));
  // A link counts as what it points to: this one has no target and is lost, while LINK.ZIP gets
  // the 2k of game.zip.
  std::filesystem::create_symlink("nowhere.zip", dir + "/DANGLING.ZIP");
  std::filesystem::create_symlink("game.zip", dir + "/LINK.ZIP");

  const struct {
    std::string record;
    std::string line;
  } cases[] = {
      {"GAME.ZIP", foundLine("GAME.ZIP", "2")},    {"BOTH.ZIP", foundLine("BOTH.ZIP", "4")},
      {"both.zip", foundLine("both.zip", "1024")}, {"Both.Zip", foundLine("Both.Zip", "4")},
      {"tie.ZIP", foundLine("tie.ZIP", "3")},      {"GAME?.*", foundLine("GAME?.*", "5")},
      {".HIDDEN.ZIP", lostLine(".HIDDEN.ZIP")},    {"FOLDER.ZIP", lostLine("FOLDER.ZIP")},
      {"PIPE.ZIP", lostLine("PIPE.ZIP")},          {"DANGLING.ZIP", lostLine("DANGLING.ZIP")},
      {"LINK.ZIP", foundLine("LINK.ZIP", "2")},    {"NONE.ZIP", lostLine("NONE.ZIP")},
  };
  std::string records;
  for (const auto& c : cases) records += fileRecord(c.record, "d");
  writeFile(board / "FILEAREA.1", records);

  const auto result = runDorantek(board.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string list = allFiles(board);
  for (const auto& c : cases) {
    // The leading line end ties the match to the start of a line.
    EXPECT_TRUE(contains(list, "\r\n" + c.line)) << c.record << " in\n" << list;
  }
  // Seven of the twelve records are found. The total counts records, not distinct files: BOTH.ZIP
  // and game.zip are each reached by two of them.
  EXPECT_TRUE(contains(list, " -- 7 file(s) for ")) << list;
}

TEST(FileLookUp, ADriveLetterFollowsItsVariableAndAnUnmappedDriveFindsNothing) {
  ScratchDir board;
  writeSettings(board);
  writeFile(board / "Filearea.bbs", areaRecord("Games", "C:\\FILES\\GAMES\\", 10));
  writeFile(board / "FILEAREA.1",
            fileRecord("GAME.ZIP", "Space game") + fileRecord("CHESS.ZIP", "Chess"));
  makeFile(board / "drive_c/files/games/game.zip", 51234, boardkit::localTime(1992, 3, 3));
  makeFile(board / "drive_c/files/games/Chess.zip", 1024, boardkit::localTime(1992, 3, 3));
  // The same names in the current directory must not be taken for the drive.
  makeFile(board / "FILES/GAMES/GAME.ZIP", 1, boardkit::localTime(1992, 3, 3));

  RunOptions mapped;
  mapped.env["DORANTEK_DRIVE_C"] = board / "drive_c";
  const auto withDrive = runDorantek(board.path(), mapped);
  ASSERT_EQ(withDrive.status, 0) << withDrive.out << withDrive.err;
  EXPECT_TRUE(contains(allFiles(board), foundLine("GAME.ZIP", "50")));
  EXPECT_TRUE(contains(allFiles(board), foundLine("CHESS.ZIP", "1")));

  // The same board without the variable: the run still succeeds, replaces the earlier lists and
  // shows both files as lost.
  const auto withoutDrive = runDorantek(board.path());
  ASSERT_EQ(withoutDrive.status, 0) << withoutDrive.out << withoutDrive.err;
  EXPECT_TRUE(contains(allFiles(board), lostLine("GAME.ZIP")));
  EXPECT_TRUE(contains(allFiles(board), lostLine("CHESS.ZIP")));
  EXPECT_TRUE(contains(allFiles(board), " -- 0 file(s) for 0K."));
}

TEST(BadBoardData, AnyBytesInTheRecordFilesNeverCrash) {
  // The fixed seed gives the same bytes in every run, so a failure can be repeated. The cases draw
  // from one generator in order, so a random case inserted early changes the bytes of those after
  // it.
  std::mt19937 random(20261222);
  const auto randomBytes = [&](std::size_t n) {
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(random() & 0xFF);
    return out;
  };
  // Pairs of database and file list. Lengths that are multiples of 429 and 102 hold whole records;
  // the others end inside one: 1000 is two records and 142 bytes, 5000 is 49 records and 2 bytes,
  // and 101 is one byte short of a single record.
  const std::string cases[][2] = {
      {"", ""},
      {randomBytes(429 * 3), randomBytes(102 * 20)},
      {randomBytes(1000), randomBytes(5000)},
      {std::string(429 * 2, '\xFF'), std::string(102 * 3, '\xFF')},
      {std::string(429 * 2, '\x01'), std::string(102 * 3, '\x01')},
      {areaRecord("Games", std::string(41, '\\'), 0), randomBytes(101)},
  };
  for (const auto& c : cases) {
    ScratchDir board;
    writeSettings(board);
    writeFile(board / "Filearea.bbs", c[0]);
    writeFile(board / "FILEAREA.1", c[1]);
    // A second area makes the run go on to the second database record whenever the first area lets
    // it.
    writeFile(board / "FILEAREA.2", c[1]);
    const auto result = runDorantek(board.path());
    // Either outcome is accepted, since random bytes may or may not form complete records; any
    // other status, as after a crash, fails.
    EXPECT_TRUE(result.status == 0 || result.status == 100) << result.status << result.err;
    if (result.status == 100) {
      // rfind from position 0 tests for a prefix; the file name after it is left open because the
      // read may stop at the database or at either list.
      EXPECT_EQ(result.out.rfind("Runtime error 100 at read ", 0), 0u);
    }
  }
}

}  // namespace
