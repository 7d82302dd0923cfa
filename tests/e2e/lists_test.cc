// The four lists of a run, byte for byte, on fixture boards built in scratch
// directories.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/version.h"
#include "support/board.h"
#include "support/packeddays.h"
#include "support/snapshot.h"

namespace {

using testing_support::classicConsole;
using testing_support::daysAgo;
using testing_support::FixtureBoard;
using testing_support::oldDate;

// The rule is 78 bytes of 0xF0 in the all-files list and 79 in the new-files list. The lists are
// compared as raw bytes, so the two must not be merged into one constant.
const std::string kAllRule(78, '\xF0');
const std::string kNewRule(79, '\xF0');
// The version is taken from the program's own constant, so a new version number needs no change
// here; the 29 leading spaces and the CP437 byte before the closing mark are fixed text.
const std::string kTrailer =
    std::string(29, ' ') + "-*- DORANTEK " + std::string(dorantek::kClassicVersion) + "\xE1 -*-";
// The columns add up to 60 characters: a space, 41 for the name, two spaces, seven for the count,
// a space, and eight for the size with its k. The rows spelled out in the tests below must keep to
// these widths.
const std::string kSummaryHead =
    " Directory name                              Files    Size\r\n"
    " -----------------------------------------  ------- --------\r\n";
const std::string kSummaryRule = " -----------------------------------------  ------- --------\r\n";

// Month and day carry no leading zero here, so 3 March 1992 gives 3-3-1992, while dateColumn gives
// 03-03-1992 for the same day. The lists use both forms, so one helper cannot stand in for the
// other.
std::string todayText() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return std::to_string(t.tm_mon + 1) + "-" + std::to_string(t.tm_mday) + "-" +
         std::to_string(t.tm_year + 1900);
}

// MM-DD-YYYY of a time, as file lines show it.
std::string dateColumn(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  char text[40];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  return text;
}

// A file line laid out with printf, independently of the program's formatter.
std::string fileLine(const std::string& name, long long kb, const std::string& date, bool isNew,
                     const std::string& description) {
  // The part before the description takes 33 characters: 12 for the name, a space, six digits and
  // a k, a space, ten for the date and two for the mark. With CR LF and the closing NUL, the
  // buffer holds descriptions of up to 124 characters; snprintf would cut a longer one, and its CR
  // LF with it.
  char text[160];
  std::snprintf(text, sizeof text, "%-12s %6lldk %s%s%s\r\n", name.c_str(), kb, date.c_str(),
                isNew ? "* " : "  ", description.c_str());
  return text;
}

// Differs from newHeading only in the length of the rule. The two CR LF pairs at the start put a
// blank line before the heading, after whatever line came before it.
std::string allHeading(const std::string& name, int level) {
  return "\r\n\r\n" + kAllRule + "\r\nDirectory: " + name +
         "\r\nSecurity Level: " + std::to_string(level) + "\r\n" + kAllRule + "\r\n";
}

std::string newHeading(const std::string& name, int level) {
  return "\r\n\r\n" + kNewRule + "\r\nDirectory: " + name +
         "\r\nSecurity Level: " + std::to_string(level) + "\r\n" + kNewRule + "\r\n";
}

// The kilobytes are the sum of the sizes shown on the file lines, each already rounded, not the
// rounded sum of the bytes.
std::string areaFooter(int count, long long kb) {
  return "\r\n -- " + std::to_string(count) + " file(s) for " + std::to_string(kb) + "K.\r\n";
}

// Both the all-files and the new-files list open with this frame. A window of 0 days turns the
// new-files list off, and the note about the star goes with it.
std::string allFrame(int newDays) {
  std::string out = "Header line\r\n\r\n -- List compiled on: " + todayText() + ".\r\n";
  if (newDays != 0) {
    out += " -- Files marked with a * are less than " + std::to_string(newDays) + " days old.\r\n";
  }
  return out;
}

// Built from kTrailer, so it has to stay below it: objects at namespace scope in one file are
// initialised in the order of their definitions, and moved above it this would read a string not
// yet constructed.
const std::string kListEnd = "Footer line\r\n\r\n" + kTrailer + "\r\n";

std::string summaryStart() {
  return " -- Summary of files for " + todayText() + ".\r\n\r\n" + kSummaryHead;
}

// The label's 8 characters and 36 spaces make 44, which is where the count column starts in an
// area's row. The caller passes both numbers already padded to seven characters.
std::string totalsRow(const std::string& files, const std::string& kb) {
  return " Totals:" + std::string(36, ' ') + files + " " + kb + "k\r\n\r\n";
}

TEST(Lists, GamesAreaGivesHeadingsFileLinesFooterAndSummaryRow) {
  FixtureBoard board(10);
  board.area(12, "Games", "GAMES\\", 10);
  board.entry(12, "GAME.ZIP", "Space game");
  board.entry(12, "ONE.ZIP", "One kilobyte");
  board.entry(12, "BIG.ZIP", "Big one");
  // The sizes are chosen so that the order of rounding shows. Each file rounded down gives 50 + 1
  // + 120 = 171K, while the 176614 bytes taken together would give 172K.
  board.file("GAMES/GAME.ZIP", 51234, oldDate());
  board.file("GAMES/ONE.ZIP", 1500, oldDate());
  board.file("GAMES/BIG.ZIP", 120 * 1024 + 1000, oldDate());

  const auto result = board.run();
  ASSERT_EQ(result.status, 0) << result.err << result.out;
  EXPECT_EQ(result.out, "");

  EXPECT_EQ(board.read("ALL.TXT"), allFrame(10) + allHeading("Games", 10) +
                                       "GAME.ZIP         50k 03-03-1992  Space game\r\n"
                                       "ONE.ZIP           1k 03-03-1992  One kilobyte\r\n"
                                       "BIG.ZIP         120k 03-03-1992  Big one\r\n" +
                                       areaFooter(3, 171) + kListEnd);
  // An area with no new file still gets its heading and a footer of zeros in the new-files list.
  EXPECT_EQ(board.read("NEW.TXT"),
            allFrame(10) + newHeading("Games", 10) + areaFooter(0, 0) + kListEnd);
  const std::string row = " Games" + std::string(36, ' ') + "  " + "      3" + " " + "    171k\r\n";
  EXPECT_EQ(board.read("SUM.TXT"), summaryStart() + row + kSummaryRule +
                                       totalsRow("      3", "    171") + kTrailer + "\r\n");
  EXPECT_EQ(board.read("DIR.TXT"), "GAMES\\\r\n");
  EXPECT_NE(classicConsole(result.err).find("Filearea: \n12 - Games\n"), std::string::npos)
      << result.err;
}

TEST(Lists, CommentsContinuationsBlanksAndLostFilesInBothLists) {
  FixtureBoard board(10);
  board.area(1, "Mixed", "MIX\\");
  // A record without a name is a comment or a continuation, depending on what precedes it. With no
  // file before it, the text starts at the left margin; after a file it is indented under the
  // description. The empty record ends the continuation, so the last text is at the margin again.
  board.entry(1, "", "First comment");
  board.entry(1, "A.ZIP", "File A");
  board.entry(1, "", "More about A");
  board.entry(1, "B.ZIP", "File B");
  board.entry(1, "", "More about B");
  board.entry(1, "", "");
  board.entry(1, "", "Second comment");
  const std::time_t fresh = daysAgo(0);  // of the day of the run: new on any day
  // B.ZIP is never created, so it is lost: it is not counted in the footer, and neither it nor its
  // continuation reaches the new-files list. The stand-alone comments stay out of that list too.
  board.file("MIX/A.ZIP", 4096, fresh);

  ASSERT_EQ(board.run().status, 0);
  const std::string aLine = fileLine("A.ZIP", 4, dateColumn(fresh), true, "File A");
  // As wide as everything before the description in fileLine, so that continuations line up with
  // it.
  const std::string indent(33, ' ');
  EXPECT_EQ(board.read("ALL.TXT"),
            allFrame(10) + allHeading("Mixed", 10) + "First comment\r\n" + aLine + indent +
                "More about A\r\n"
                "B.ZIP           (Lost in Space)  File B\r\n" +
                indent + "More about B\r\n\r\nSecond comment\r\n" + areaFooter(1, 4) + kListEnd);
  EXPECT_EQ(board.read("NEW.TXT"), allFrame(10) + newHeading("Mixed", 10) + aLine + indent +
                                       "More about A\r\n" + areaFooter(1, 4) + kListEnd);
}

// The local date and time of `when`, as a stamp of the host's file time holds it.
testing_support::StampTime localStampTime(std::time_t when) {
  // struct tm counts years from 1900 and months from 0, while StampTime holds them as they are
  // written.
  const std::tm t = boardkit::localParts(when);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// Files of every age from 0 to 40 days, at the time of day of the board's
// build, are starred as the window counts back from the run's own reference
// in packed days, whatever the day of the run: early in January no file of
// December is new, early in a month fewer of the month before than the
// calendar would say. The reference is the one the catalogue gives, which must
// lie within the run.
TEST(Lists, FilesOfEveryAgeAreStarredAsTheWindowCountsBackFromTheRun) {
  // Ages run to 40 days, past both windows, so each pass has starred files as well as unstarred
  // ones.
  for (const int window : {14, 30}) {
    SCOPED_TRACE(window);
    FixtureBoard board(window);
    board.area(1, "Ages", "AGES\\");
    std::vector<std::time_t> fileTimes;
    for (int age = 0; age <= 40; ++age) {
      const std::string name = "AGE" + std::to_string(age) + ".ZIP";
      board.entry(1, name, std::to_string(age) + " days old");
      // The time is kept, not worked out again after the run, because a second call to daysAgo
      // could give a later time than the one put on the file.
      fileTimes.push_back(daysAgo(age));
      board.file("AGES/" + name, 100, fileTimes.back());
    }
    testing_support::RunOptions options;
    options.args = {"--json", "catalogue.json"};
    // The run's own reference time must fall between these two clock readings, give or take two
    // seconds.
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(board.run(options).status, 0);
    const std::time_t after = std::time(nullptr);

    const std::string catalogue = board.read("catalogue.json");
    const std::size_t at = catalogue.find("\"referenceTime\": \"");
    ASSERT_NE(at, std::string::npos) << catalogue.substr(0, 300);
    testing_support::StampTime reference;
    // The searched key, with its colon, space and opening quote, is 18 characters long, so the
    // scan starts at the first digit of the year. A result of 6 means that every field was read.
    ASSERT_EQ(std::sscanf(catalogue.c_str() + at + 18, "%d-%d-%dT%d:%d:%d", &reference.year,
                          &reference.month, &reference.day, &reference.hour, &reference.minute,
                          &reference.second),
              6)
        << catalogue.substr(at, 40);
    // The lower bound is brought to an even second, so that a reference kept in steps of two
    // seconds is not taken for one from before the run.
    EXPECT_GE(reference, testing_support::toEvenSecond(localStampTime(before - 2)));
    EXPECT_LE(reference, localStampTime(after + 2));

    const std::string all = board.read("ALL.TXT");
    const std::string fresh = board.read("NEW.TXT");
    for (int age = 0; age <= 40; ++age) {
      const std::time_t when = fileTimes[static_cast<std::size_t>(age)];
      // The expected mark is worked out from the reference the run itself reported; a clock
      // reading taken here could fall on the other side of the window's edge for some file.
      const bool isNew =
          testing_support::isNewInPackedDays(localStampTime(when), reference, window);
      const std::string line = fileLine("AGE" + std::to_string(age) + ".ZIP", 1, dateColumn(when),
                                        isNew, std::to_string(age) + " days old");
      EXPECT_NE(all.find(line), std::string::npos) << line;
      // The new-files list must hold the line exactly when the file is new, so both a missing new
      // file and a stray old one fail.
      EXPECT_EQ(fresh.find(line) != std::string::npos, isNew) << line;
    }
  }
}

TEST(Lists, KilobytesRoundDownWithOneAsTheLeast) {
  // The pair 2047 and 2048 shows rounding down, and 0 and 1023 show the least of 1k. The last two
  // sizes need seven digits, 1024000000 / 1024 being 1000000: the number is not cut but outgrows
  // its six columns and pushes the date one to the right.
  const struct {
    std::uint64_t size;
    std::string column;  // columns 14 to 21 of the line: six for the number, "k "
  } cases[] = {
      {0, "     1k "},           {1023, "     1k "},    {2047, "     1k "},
      {2048, "     2k "},        {1048576, "  1024k "}, {1024000000, "1000000k "},
      {5ULL << 30, "5242880k "},
  };
  FixtureBoard board(0);
  board.area(1, "Sizes", "S\\");
  int i = 0;
  for (const auto& c : cases) {
    const std::string name = "F" + std::to_string(i++) + ".BIN";
    board.entry(1, name, "d");
    board.file("S/" + name, c.size, oldDate());
  }
  ASSERT_EQ(board.run().status, 0);
  const std::string all = board.read("ALL.TXT");
  // Counting starts again so that the same names, F0.BIN onwards, meet the same cases as in the
  // loop that made the files.
  i = 0;
  for (const auto& c : cases) {
    std::string name = "F" + std::to_string(i++) + ".BIN";
    name.resize(12, ' ');
    const std::string line = name + " " + c.column + "03-03-1992  d\r\n";
    EXPECT_NE(all.find(line), std::string::npos) << c.size << "\n" << all;
  }
}

TEST(Lists, NewFilesListOffWritesNoNoteNoMarksAndNoFile) {
  FixtureBoard board(0);
  board.area(1, "Fresh", "F\\");
  board.entry(1, "NEW.ZIP", "Brand new");
  // The file is of today, so any window above 0 would star it; only the switched-off list explains
  // the missing mark.
  board.file("F/NEW.ZIP", 100, daysAgo(0));
  ASSERT_EQ(board.run().status, 0);
  EXPECT_EQ(board.read("ALL.TXT"),
            allFrame(0) + allHeading("Fresh", 10) +
                fileLine("NEW.ZIP", 1, dateColumn(daysAgo(0)), false, "Brand new") +
                areaFooter(1, 1) + kListEnd);
  EXPECT_FALSE(testing_support::fileExists(board.path("NEW.TXT")));
}

TEST(Lists, NoListedAreaLeavesTheFrameAndZeroTotals) {
  FixtureBoard board(7);
  // Each area is left out for a different reason, and an area left out must appear nowhere: not in
  // the lists, not in the directory list, not on the console.
  board.area(1, "High", "H\\", 200);                 // above the configured level
  board.area(2, "Held", "H\\", 10, "Under review");  // withheld
  board.area(3, "A", "H\\", 10);                     // a one-letter name
  const auto result = board.run();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(board.read("ALL.TXT"), allFrame(7) + kListEnd);
  EXPECT_EQ(board.read("NEW.TXT"), allFrame(7) + kListEnd);
  EXPECT_EQ(board.read("SUM.TXT"),
            summaryStart() + kSummaryRule + totalsRow("      0", "      0") + kTrailer + "\r\n");
  EXPECT_EQ(board.read("DIR.TXT"), "");
  const std::string classic = classicConsole(result.err);
  // Comparing everything from the label to the end of the text proves that no area name follows
  // it. Were the label itself absent, substr would throw and the test would fail.
  EXPECT_EQ(classic.substr(classic.find("Filearea: ")), "Filearea: \n");
}

TEST(Lists, EmptyAreaAndFortyCharacterNameInTheSummary) {
  FixtureBoard board(10);
  const std::string longName(40, 'N');
  board.area(1, longName, "E\\");
  ASSERT_EQ(board.run().status, 0);
  EXPECT_EQ(board.read("ALL.TXT"),
            allFrame(10) + allHeading(longName, 10) + areaFooter(0, 0) + kListEnd);
  const std::string row = " " + longName + " " + "  " + "      0" + " " + "      0k\r\n";
  EXPECT_EQ(row.size(), 62u);  // 60 characters and CR LF
  EXPECT_EQ(board.read("SUM.TXT"), summaryStart() + row + kSummaryRule +
                                       totalsRow("      0", "      0") + kTrailer + "\r\n");
}

TEST(Lists, HiddenFileAndMissingAreaDirectoryAreLost) {
  FixtureBoard board(0);
  board.area(1, "Odd", "ODD\\");
  board.entry(1, ".SECRET", "hidden");
  board.entry(1, "GONE.ZIP", "no such directory either");
  board.area(2, "Nowhere", "NOWHERE\\");
  board.entry(2, "X.ZIP", "x");
  // The file does exist on disk; it is its hidden name that makes the look-up report it as lost.
  board.file("ODD/.SECRET", 10, oldDate());
  ASSERT_EQ(board.run().status, 0);
  const std::string all = board.read("ALL.TXT");
  EXPECT_NE(all.find(".SECRET         (Lost in Space)  hidden\r\n"), std::string::npos) << all;
  EXPECT_NE(all.find("X.ZIP           (Lost in Space)  x\r\n"), std::string::npos) << all;
  // The first area's footer of zeros is followed directly by the second area's heading, so lost
  // files do not keep an area from being closed properly.
  EXPECT_NE(all.find(areaFooter(0, 0) + "\r\n\r\n" + kAllRule), std::string::npos);
}

TEST(Lists, SeventyThousandFilesAreCountedWithoutWrapping) {
  FixtureBoard board(0);
  board.area(1, "Huge", "H\\");
  // The second area shares the directory, and its one file is counted again in the totals: 70000 +
  // 1 files and 210000 + 3 kilobytes.
  board.area(2, "Second", "H\\");
  std::string records;
  const std::string record = boardkit::fileRecord("SAME.ZIP", "the same file again");
  // 70000 is above 65535, so a 16-bit counter would show 4464. The records are gathered in one
  // string and written in a single go, which also replaces whatever FILEAREA.1 held.
  for (int i = 0; i < 70000; ++i) records += record;
  boardkit::writeFile(board.path("FILEAREA.1"), records);
  board.entry(2, "SAME.ZIP", "once more");
  board.file("H/SAME.ZIP", 3 * 1024, oldDate());
  ASSERT_EQ(board.run().status, 0);
  const std::string all = board.read("ALL.TXT");
  EXPECT_NE(all.find(areaFooter(70000, 210000)), std::string::npos);
  const std::string sum = board.read("SUM.TXT");
  EXPECT_NE(sum.find(" Huge" + std::string(37, ' ') + "  " + "  70000" + " " + " 210000k\r\n"),
            std::string::npos)
      << sum;
  EXPECT_NE(sum.find(totalsRow("  70001", " 210003")), std::string::npos) << sum;
}

TEST(Lists, HeaderLinesAreCutAt255AndCopiedWithCrLf) {
  FixtureBoard board(0);
  const std::string longLine(300, '\xB0');
  // The header mixes a bare LF, a bare CR and a Ctrl-Z. Either line end counts as one and comes
  // out as CR LF, the text stops at the Ctrl-Z, and the 45 bytes beyond the 255th of the first
  // line are dropped, not carried over to a line of their own.
  board.text("HEAD.TXT", longLine + "\nsecond\rthird\x1Anever");
  board.area(1, "Area", "A\\");
  ASSERT_EQ(board.run().status, 0);
  EXPECT_TRUE(board.read("ALL.TXT").starts_with(longLine.substr(0, 255) +
                                                "\r\nsecond\r\nthird\r\n\r\n -- List compiled"));
}

TEST(Lists, EmptyHeaderAndFooterNamesReadTheStandardInput) {
  FixtureBoard board(5);
  board.config({"100", "5", "ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", "", "", ".", ".", "."});
  board.area(1, "Area", "A\\");
  testing_support::RunOptions options;
  // The literal is split after the Ctrl-Z because a hexadecimal escape takes in every hex digit
  // that follows, and the "a" of "after" is one.
  options.input =
      "From stdin\r\n\x1A"
      "after the end";
  ASSERT_EQ(board.run(options).status, 0);
  // The first copy takes the text up to the Ctrl-Z; every later copy finds the end.
  const std::string frame = "From stdin\r\n\r\n -- List compiled on: " + todayText() +
                            ".\r\n -- Files marked with a * are less than 5 days old.\r\n";
  EXPECT_EQ(board.read("ALL.TXT"),
            frame + allHeading("Area", 10) + areaFooter(0, 0) + "\r\n" + kTrailer + "\r\n");
  EXPECT_TRUE(board.read("NEW.TXT").starts_with("\r\n -- List compiled on: "));
}

// Last night's lists stay as they were when tonight's run stops: nothing of
// what it wrote is published, and no temporary file is left beside them.
TEST(Lists, AStoppedRunLeavesTheListsOfTheRunBeforeAsTheyWere) {
  const struct {
    const char* what;
    // Applied after a complete run, so there are lists to protect. The two faults strike at
    // different times: the missing footer once both areas have been read, the 46 stray bytes,
    // short of a whole record, while the first area is still being read. That is why only the
    // first case names area 2 on the console.
    std::function<void(FixtureBoard&)> breakBoard;
    int status;
    std::string out, consoleEnd;
  } cases[] = {
      {"missing footer",
       [](FixtureBoard& board) { std::filesystem::remove(board.path("FOOT.TXT")); }, 1, "",
       "Filearea: \n1 - Cut\n2 - Later\nFooter file missing/corrupt.\n"},
      {"partial record",
       [](FixtureBoard& board) {
         boardkit::appendFile(board.path("FILEAREA.1"), std::string(46, 'x'));
       },
       100, "Runtime error 100 at read FILEAREA.1.\n", "Filearea: \n1 - Cut\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureBoard board(14);
    board.area(1, "Cut", "C\\");
    board.area(2, "Later", "C\\");
    board.entry(1, "ONE.ZIP", "one");
    board.entry(1, "TWO.ZIP", "two");
    board.file("C/ONE.ZIP", 2048, daysAgo(0));
    board.file("C/TWO.ZIP", 2048, oldDate());
    ASSERT_EQ(board.run().status, 0);  // last night's run
    ASSERT_NE(board.read("NEW.TXT").find("ONE.ZIP"), std::string::npos);

    c.breakBoard(board);
    board.file("C/ONE.ZIP", 4096, daysAgo(0));  // tonight's lists would differ
    // Taken after the board is broken and the file is changed, so any difference found afterwards
    // is the stopped run's own doing.
    const auto before = testing_support::contentsBelow(board.root());
    const auto result = board.run();
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_TRUE(classicConsole(result.err).ends_with(c.consoleEnd)) << result.err;
    EXPECT_EQ(testing_support::contentsBelow(board.root()), before);
  }
}

TEST(Lists, CaseBlindLookUpsAndWildcardsOnAMappedDrive) {
  FixtureBoard board(0);
  board.area(1, "Mapped", "C:\\FILES\\GAMES\\");
  board.entry(1, "GAME.ZIP", "case differs on disk");
  // The sizes tell which file was matched: 9000 bytes show as 8k and 5000 as 4k, so the 8k
  // expected below means that the pattern found GAME2.ARJ and not game.zip.
  board.entry(1, "GAME?.*", "a wildcard");
  board.file("drive/files/games/game.zip", 5000, oldDate());
  board.file("drive/files/games/GAME2.ARJ", 9000, oldDate());
  testing_support::RunOptions options;
  // Maps drive C to a folder of the board. The rest of the area's path is then found below it,
  // although its directories are in lower case on disk.
  options.env["DORANTEK_DRIVE_C"] = board.path("drive");
  ASSERT_EQ(board.run(options).status, 0);
  const std::string all = board.read("ALL.TXT");
  EXPECT_NE(all.find(fileLine("GAME.ZIP", 4, "03-03-1992", false, "case differs on disk")),
            std::string::npos)
      << all;
  EXPECT_NE(all.find(fileLine("GAME?.*", 8, "03-03-1992", false, "a wildcard")), std::string::npos)
      << all;

  // Without the drive variable the drive does not exist: every file is lost.
  ASSERT_EQ(board.run().status, 0);
  EXPECT_NE(board.read("ALL.TXT").find(areaFooter(0, 0)), std::string::npos);
}

}  // namespace
