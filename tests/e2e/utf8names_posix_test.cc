// Names spelled in UTF-8 on the host: a name whose characters all have a CP437
// form is found as that CP437 name, by the records and wildcards of the lists
// and in the paths of the areas; every other name is found by its bytes. Needs a
// host file system that takes any bytes in a name.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "boardkit.h"
#include "support/run.h"

namespace {

using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::ScratchDir;

struct DiskFile {
  const char* name;  // host bytes
  int kilobytes;     // tells which file a line lists
};

struct Case {
  const char* what;
  const char* directory;  // the area's directory: as the area names it, and on disk
  const char* hostDirectory;
  const char* record;  // CP437
  std::vector<DiskFile> files;
  int foundKilobytes;  // 0: lost
  const char* onDisk;  // the name found, as the catalogue shows it (UTF-8)
};

TEST(Utf8Names, NamesInUtf8AreFoundAsTheirCp437Form) {
  const Case cases[] = {
      {"CP437 bytes only", "A1", "A1", "M\x9ALLER.TXT", {{"M\x9ALLER.TXT", 11}}, 11, "MÜLLER.TXT"},
      {"UTF-8 only", "A2", "A2", "M\x9ALLER.TXT", {{"MÜLLER.TXT", 22}}, 22, "MÜLLER.TXT"},
      {"both: the record's bytes win",
       "A3",
       "A3",
       "M\x9ALLER.TXT",
       {{"MÜLLER.TXT", 22}, {"M\x9ALLER.TXT", 11}},
       11,
       "MÜLLER.TXT"},
      {"small letters in UTF-8",
       "A4",
       "A4",
       "M\x9ALLER.TXT",
       {{"müller.txt", 33}},
       33,
       "müller.txt"},
      {"exact through UTF-8 before case-blind bytes",
       "A5",
       "A5",
       "M\x9ALLER.TXT",
       {{"m\x81ller.txt", 11}, {"MÜLLER.TXT", 22}},
       22,
       "MÜLLER.TXT"},
      {"case-blind bytes before case-blind UTF-8",
       "A6",
       "A6",
       "M\x9ALLER.TXT",
       {{"müller.txt", 33}, {"m\x81ller.txt", 11}},
       11,
       "müller.txt"},
      {"case-blind UTF-8: the first form in CP437 order",
       "A7",
       "A7",
       "M\x9ALLER.TXT",
       {{"müller.txt", 33}, {"MüLLER.TXT", 44}},
       44,
       "MüLLER.TXT"},
      {"a wildcard over UTF-8 names",
       "A8",
       "A8",
       "\x99*.ZIP",
       {{"ÖL.ZIP", 44}, {"ÖD.ARJ", 55}},
       44,
       "ÖL.ZIP"},
      {"a wildcard, small letters in UTF-8",
       "A9",
       "A9",
       "\x99*.ZIP",
       {{"öl.zip", 33}},
       33,
       "öl.zip"},
      {"Greek letters fold too", "A10", "A10", "\xE4\xE8.TXT", {{"σφ.txt", 11}}, 11, "σφ.txt"},
      {"a directory in UTF-8", "D\x9AR", "DÜR", "X.ZIP", {{"X.ZIP", 66}}, 66, "X.ZIP"},
      {"a directory in small UTF-8 letters",
       "D\x9AR2",
       "dür2",
       "X.ZIP",
       {{"X.ZIP", 77}},
       77,
       "X.ZIP"},
      {"a name with a character CP437 lacks",
       "B1",
       "B1",
       "*\x9A*.TXT",
       {{"A€Ü.TXT", 11}},
       0,
       nullptr},
      {"not UTF-8: found case-blind by its bytes",
       "B2",
       "B2",
       "\xC3(X.TXT",
       {{"\xC3(x.txt", 22}},
       22,
       "├(x.txt"},
      {"not UTF-8: not seen as a CP437 form",
       "B3",
       "B3",
       "\x9A?.TXT",
       {{"Ü\xFF.TXT", 22}},
       0,
       nullptr},
  };
  ScratchDir scratch;
  const std::string board = scratch / "board";
  std::string description =
      "cfg|100\ncfg|0\ncfg|ALL.TXT\ncfg|DIR.TXT\ncfg|NEW.TXT\ncfg|SUM.TXT\ncfg|\ncfg|\n"
      "cfg|.\ncfg|.\ncfg|.\n";
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    description += "area|" + std::to_string(n) + "|Area " + std::to_string(n) + "|C:\\" +
                   c.directory + "\\|" + std::to_string(n) + "\n";
    description += std::string("lost|") + c.record + "|The file\n";
  }
  boardkit::buildBoard(description, board, std::time(nullptr));
  for (const Case& c : cases) {
    for (const DiskFile& file : c.files) {
      boardkit::makeFile(board + "/" + c.hostDirectory + "/" + file.name,
                         1024 * static_cast<std::uint64_t>(file.kilobytes),
                         boardkit::localTime(1992, 3, 3));
    }
  }

  RunOptions options;
  options.env["DORANTEK_DRIVE_C"] = board;
  options.args = {"--json", "catalogue.json", "--report", "health.txt"};
  const auto result = testing_support::runDorantek(board, options);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string all = readFile(board + "/ALL.TXT");
  const std::string catalogue = readFile(board + "/catalogue.json");
  // The health report: a file found is neither lost nor among the files not listed.
  const std::string health = readFile(board + "/health.txt");
  const std::size_t notListedAt = health.find("Files not listed:");
  ASSERT_NE(notListedAt, std::string::npos) << health;
  const std::string notListed =
      health.substr(notListedAt, health.find("Case-only matches:") - notListedAt);
  n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t at = all.find("Security Level: " + std::to_string(++n) + "\r\n");
    ASSERT_NE(at, std::string::npos) << all;
    // The line after the rule below the area's heading.
    const std::size_t line = all.find("\r\n", all.find("\r\n", at) + 2) + 2;
    const std::string text = all.substr(line, all.find("\r\n", line) - line);
    if (c.foundKilobytes == 0) {
      EXPECT_NE(text.find("(Lost in Space)"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.rfind(c.record, 0), 0u) << text;  // the line shows the record's name
      EXPECT_NE(text.find(" " + std::to_string(c.foundKilobytes) + "k "), std::string::npos)
          << text;
      const std::string entry = std::string("\"nameOnDisk\": \"") + c.onDisk +
                                "\", \"size\": " + std::to_string(1024 * c.foundKilobytes) + ",";
      EXPECT_NE(catalogue.find(entry), std::string::npos) << entry;
      if (c.files.size() == 1) {
        const std::string area = "area " + std::to_string(n) + " (";
        EXPECT_EQ(notListed.find(area), std::string::npos) << notListed;
        EXPECT_EQ(health.find(area + "Area " + std::to_string(n) + "), record 1: " + c.record +
                              ", not in"),
                  std::string::npos)
            << health;
      }
    }
  }
}

}  // namespace
