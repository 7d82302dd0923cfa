#include "config/listconfig.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fakes.h"

namespace dorantek {
namespace {

using testing_support::MemoryReadableFile;

struct Outcome {
  ListConfig config;
  int message = 0;  // the numbered message the reading stopped with, or 0
};

// A stop leaves parseConfig before the assignment, so config keeps its defaults and only message
// tells what happened.
Outcome parse(const std::string& text) {
  DosTextReader reader(std::make_unique<MemoryReadableFile>(text), "Dorantek.cfg");
  Outcome out;
  try {
    out.config = parseConfig(reader);
  } catch (const Stop& stop) {
    // The kind is checked as well as the code, so that another kind of stop carrying the same
    // number does not pass for a configuration error.
    EXPECT_EQ(stop.kind, StopKind::kFatal) << text;
    out.message = stop.code;
  }
  return out;
}

// A configuration with the given first two lines and sensible others.
std::string withNumbers(const std::string& line1, const std::string& line2) {
  return line1 + "\r\n" + line2 +
         "\r\nALLFILES.TXT\r\nDIRLIST.TXT\r\nNEWFILES.TXT\r\nSUMMARY.TXT\r\n"
         "HEADER.TXT\r\nFOOTER.TXT\r\nC:\\LISTS\r\nC:\\DIRS\\\r\n\r\n";
}

TEST(ParseConfig, ReadsTheNumberLinesKeepingTheirLowBits) {
  const struct {
    std::string line1;
    std::string line2;
    int message;
    std::uint16_t level;
    std::uint8_t days;
  } cases[] = {
      {"100", "14", 0, 100, 14},
      {"100 highest level listed", "14 days", 0, 100, 14},
      {"$20 comment", "7", 0, 32, 7},
      {"-1", "0", 0, 65535, 0},
      {"65536", "1", 0, 0, 1},
      {"$FFFFFFFF", "$FF", 0, 65535, 255},
      {"32000", "300", 0, 32000, 44},
      {"10", "256", 0, 10, 0},
      {"10", "-1", 0, 10, 255},
      {"2147483648", "14", 5, 0, 0},
      {" 100", "14", 5, 0, 0},  // the value before the first blank is empty
      {"", "14", 5, 0, 0},
      {"1O0", "14", 5, 0, 0},
      {"\t100", "14", 5, 0, 0},  // a tab is part of the value
      {"100", "x", 6, 0, 0},
      {"100", " 14", 6, 0, 0},
      {"100", "", 6, 0, 0},
      {"x", "x", 5, 0, 0},  // line 1 is judged first
  };
  for (const auto& c : cases) {
    const Outcome got = parse(withNumbers(c.line1, c.line2));
    const std::string label = "[" + c.line1 + "] [" + c.line2 + "]";
    EXPECT_EQ(got.message, c.message) << label;
    // After a stop there is no parsed config to compare; the zeros in those rows are only fillers.
    if (c.message != 0) continue;
    EXPECT_EQ(got.config.securityLevel, c.level) << label;
    EXPECT_EQ(got.config.newDays, c.days) << label;
    // The switch follows the days after the cut, not the number as written: 256 leaves 0 and turns
    // the new-files list off.
    EXPECT_EQ(got.config.newFilesOn, c.days != 0) << label;
    // The days sit above the low 16 bits, so 14 gives 917504.
    EXPECT_EQ(got.config.newWindow, c.days * 65536) << label;
  }
}

TEST(ParseConfig, JoinsDirectoriesAndNamesWithoutCuttingThem) {
  const Outcome got = parse(withNumbers("100", "14"));
  ASSERT_EQ(got.message, 0);
  EXPECT_EQ(got.config.allFilesPath, "C:\\LISTS\\ALLFILES.TXT");
  EXPECT_EQ(got.config.newFilesPath, "C:\\LISTS\\NEWFILES.TXT");
  EXPECT_EQ(got.config.directoryListPath, "C:\\DIRS\\DIRLIST.TXT");
  EXPECT_EQ(got.config.summaryPath, "\\SUMMARY.TXT");  // an empty line 11 is the root
  EXPECT_EQ(got.config.headerName, "HEADER.TXT");
  EXPECT_EQ(got.config.footerName, "FOOTER.TXT");

  const std::string dir30(30, 'D');
  const std::string name30 = std::string(26, 'N') + ".TXT";
  const std::string name20 = std::string(16, 'H') + ".TXT";
  const Outcome wide = parse("1\r\n0\r\n" + name30 + " comment\r\n" + name30 + "\r\n" + name30 +
                             "\r\n" + name30 + "\r\n" + name20 + "\r\n" + name20 + "\r\n" + dir30 +
                             " lists\r\n" + dir30 + "\\\r\n" + dir30 + "\r\n");
  ASSERT_EQ(wide.message, 0);
  EXPECT_EQ(wide.config.allFilesPath, dir30 + "\\" + name30);
  EXPECT_EQ(wide.config.allFilesPath.size(), 61u);
  EXPECT_EQ(wide.config.directoryListPath, dir30 + "\\" + name30);
  EXPECT_EQ(wide.config.summaryPath, dir30 + "\\" + name30);
  EXPECT_EQ(wide.config.headerName, name20);  // not cut to 12
  EXPECT_EQ(wide.config.footerName, name20);

  // Lines 9 to 11 are read with the full line limit, and the directory always
  // ends in a backslash, whatever its length.
  const std::string dir200(200, 'L');
  const Outcome deep = parse("1\r\n0\r\nA.TXT\r\nB.TXT\r\nC.TXT\r\nD.TXT\r\nH\r\nF\r\n" + dir200 +
                             "\r\n" + std::string(300, 'M') + "\r\n");
  ASSERT_EQ(deep.message, 0);
  EXPECT_EQ(deep.config.allFilesPath, dir200 + "\\A.TXT");
  // The line of 300 is cut to 255 first and the backslash is added afterwards, so the directory
  // part is 256 long.
  EXPECT_EQ(deep.config.directoryListPath, std::string(255, 'M') + "\\B.TXT");
  // The text has ten lines; the absent eleventh counts as empty and gives the root.
  EXPECT_EQ(deep.config.summaryPath, "\\D.TXT");
}

// A list's path ends at its first NUL byte, in its name or in its directory,
// as a DOS program's path ended there; a header or footer name keeps its bytes
// (whether it is empty is decided on the whole line).
TEST(ParseConfig, AListsPathEndsAtItsFirstNulByte) {
  const std::string nul(1, '\0');
  const Outcome got =
      parse("1\r\n0\r\nALLF" + nul + "ILES.TXT\r\nDIR.TXT\r\nNEW.TXT\r\nSUM.TXT\r\n" + nul +
            "HEAD\r\nF\r\nC:\\LISTS\r\nC:\\D\r\nC:\\S\r\n");
  ASSERT_EQ(got.message, 0);
  EXPECT_EQ(got.config.allFilesPath, "C:\\LISTS\\ALLF");
  EXPECT_EQ(got.config.newFilesPath, "C:\\LISTS\\NEW.TXT");
  EXPECT_EQ(got.config.directoryListPath, "C:\\D\\DIR.TXT");
  EXPECT_EQ(got.config.summaryPath, "C:\\S\\SUM.TXT");
  EXPECT_EQ(got.config.headerName, nul + "HEAD");

  const Outcome inDirectory = parse(
      "1\r\n0\r\nA.TXT\r\nB.TXT\r\nC.TXT\r\nD.TXT\r\nH\r\nF\r\nC:\\LI" + nul + "STS\r\n\r\n\r\n");
  ASSERT_EQ(inDirectory.message, 0);
  EXPECT_EQ(inDirectory.config.allFilesPath, "C:\\LI");
  EXPECT_EQ(inDirectory.config.newFilesPath, "C:\\LI");
}

TEST(ParseConfig, ReadsLfOnlyFilesAndShortFilesLineByLine) {
  const Outcome lf = parse("100\n7\nALL.TXT\nDIR.TXT\nNEW.TXT\nSUM.TXT\nH.TXT\nF.TXT\nLISTS\n\n\n");
  ASSERT_EQ(lf.message, 0);
  EXPECT_EQ(lf.config.securityLevel, 100);
  EXPECT_EQ(lf.config.newDays, 7);
  EXPECT_EQ(lf.config.allFilesPath, "LISTS\\ALL.TXT");
  EXPECT_EQ(lf.config.directoryListPath, "\\DIR.TXT");

  // Fewer than eleven lines: the missing ones read as empty.
  const Outcome shortFile = parse("5\r\n3\r\nALL.TXT");
  // The last line has no line end, yet its name is still read whole.
  ASSERT_EQ(shortFile.message, 0);
  EXPECT_EQ(shortFile.config.allFilesPath, "\\ALL.TXT");
  // An empty name joined to an empty directory leaves the bare backslash.
  EXPECT_EQ(shortFile.config.newFilesPath, "\\");
  EXPECT_EQ(shortFile.config.headerName, "");
  EXPECT_EQ(shortFile.config.footerName, "");

  // A Ctrl-Z ends the file early.
  const Outcome ctrlZ = parse(
      "5\r\n\x1A"
      "3\r\n");
  EXPECT_EQ(ctrlZ.message, 6);
  EXPECT_EQ(parse("").message, 5);
  EXPECT_EQ(parse("5").message, 6);
}

TEST(CutAtFirstBlank, KeepsWhatComesBeforeTheFirstBlank) {
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"ALLFILES.TXT", "ALLFILES.TXT"},
      {"ALLFILES.TXT the list", "ALLFILES.TXT"},
      {" ALLFILES.TXT", ""},
      {"", ""},
      {"A\tB C", "A\tB"},
      {"  ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cutAtFirstBlank(c.text), c.want) << c.text;
}

// The cut at the first blank comes before the look at the last character, so a comment after
// "C:\LISTS\" does no harm and a leading blank leaves the root. A forward slash does not count as
// the ending: "LISTS/" still gains a backslash.
TEST(NormalizeDirectory, EndsEveryDirectoryInABackslash) {
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"C:\\LISTS", "C:\\LISTS\\"},
      {"C:\\LISTS\\", "C:\\LISTS\\"},
      {"C:\\LISTS\\ the lists", "C:\\LISTS\\"},
      {"", "\\"},
      {" C:\\LISTS", "\\"},
      {"LISTS/", "LISTS/\\"},
      {std::string(40, 'D'), std::string(40, 'D') + "\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeDirectory(c.text), c.want) << c.text;
}

// The lists a run writes, in the order it writes them; the new-files list
// only when it is on.
TEST(ListConfig, ListsAreTheFourInOrderWithoutTheNewFilesListWhenOff) {
  ListConfig config;
  config.allFilesPath = "ALL.TXT";
  config.newFilesPath = "NEW.TXT";
  config.summaryPath = "SUM.TXT";
  config.directoryListPath = "DIR.TXT";
  const auto shown = [](const ListConfig& lists) {
    std::string out;
    for (const ListFile& list : lists.lists()) {
      // The number comes from the list's kind, not its position, so the summary stays 2 when the
      // new-files list is left out.
      out.append(std::to_string(static_cast<int>(list.which))).append(":").append(list.path);
      out += ' ';
    }
    return out;
  };
  // newFilesOn has not been set yet, so this also checks that it starts as false; a path in
  // newFilesPath does not by itself add the list.
  EXPECT_EQ(shown(config), "0:ALL.TXT 2:SUM.TXT 3:DIR.TXT ");
  config.newFilesOn = true;
  EXPECT_EQ(shown(config), "0:ALL.TXT 1:NEW.TXT 2:SUM.TXT 3:DIR.TXT ");
}

}  // namespace
}  // namespace dorantek
