// The health report of --report on fixture boards: one board per kind of finding,
// the report's lines checked whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "boardkit.h"
#include "support/board.h"
#include "support/specialfiles.h"
#include "support/tools.h"

namespace {

using testing_support::FixtureBoard;
using testing_support::hostSpelling;
using testing_support::oldDate;
using testing_support::RunOptions;

constexpr const char* kOldDate = "1992-03-03 10:15";

// The report without its first line, which carries the time of the run.
std::string withoutTitle(const std::string& report) {
  EXPECT_TRUE(report.starts_with("dorantek health report, ")) << report;
  return testing_support::withLfLineEnds(report.substr(report.find('\n') + 1));
}

std::string listsOf(const FixtureBoard& board) {
  return board.read("ALL.TXT") + board.read("NEW.TXT") + board.read("SUM.TXT") +
         board.read("DIR.TXT");
}

RunOptions report(const std::string& path) {
  RunOptions options;
  options.args = {"--report", path};
  return options;
}

// Every kind of finding once: a lost file, a file on disk that no record names, a
// name found only by the case-blind rule, one file listed twice, and the four
// ways an area is left out.
void holdEveryKindOfFinding(FixtureBoard& board) {
  board.area(1, "General", "FILES\\GEN\\");
  board.entry(1, "README.TXT", "Read me");
  board.entry(1, "", "more about it");
  board.entry(1, "GONE.ZIP", "Gone for good");
  board.entry(1, "GAME.ZIP", "Space game");
  board.entry(1, "README.TXT", "Read me again");
  board.file("FILES/GEN/README.TXT", 100, oldDate());
  board.file("FILES/GEN/game.zip", 2048, oldDate());
  board.file("FILES/GEN/NOTES.TXT", 1234, oldDate());
  board.area(2, "Members", "FILES\\MEM\\", 500);
  board.area(3, "Held back", "FILES\\GEN\\", 10, "Sysop review");
  board.area(4, "A", "FILES\\GEN\\");
  board.area(5, "Uploads", "FILES\\NONE\\");
  board.entry(5, "NEW.ZIP", "");
}

TEST(Report, EachKindOfFindingOnce) {
  FixtureBoard board;
  holdEveryKindOfFinding(board);

  const auto result = board.run(report("health.txt"));
  ASSERT_EQ(result.status, 0) << result.err << result.out;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(
      withoutTitle(board.read("health.txt")),
      hostSpelling(
          std::string("\n"
                      "Lost files: 2\n"
                      "  area 1 (General), record 3: GONE.ZIP, not in FILES/GEN/ - Gone for good\n"
                      "  area 5 (Uploads), record 1: NEW.ZIP, not in FILES\\NONE\\ (no such "
                      "directory)\n"
                      "\n"
                      "Files not listed: 1\n"
                      "  area 1 (General): FILES/GEN/NOTES.TXT, 1234 bytes, ") +
          kOldDate +
          "\n"
          "\n"
          "Case-only matches: 1\n"
          "  area 1 (General), record 4: GAME.ZIP found as FILES/GEN/game.zip\n"
          "\n"
          "Files listed more than once: 1\n"
          "  area 1 (General), record 1: README.TXT in FILES/GEN/; area 1 (General), "
          "record 5: README.TXT in FILES/GEN/\n"
          "\n"
          "Areas left out: 4\n"
          "  area 2 (Members): security level 500, above 100\n"
          "  area 3 (Held back): withheld: Sysop review\n"
          "  area 4 (A): name under two characters\n"
          "  area 5 (Uploads): listed, but its directory FILES\\NONE\\ does not exist\n"
          "\n"
          "Totals\n"
          "  areas listed: 2\n"
          "  records: 6\n"
          "  files found: 3, 2248 bytes\n"
          "  lost: 2\n"
          "  not listed: 1, 1234 bytes\n"));
}

// With --json too, the catalogue's "health" member holds the same findings; with
// --json alone there is no such member.
TEST(Report, TheCatalogueCarriesTheFindingsWhenBothAreAskedFor) {
  if (!testing_support::kPosixHost) {
    GTEST_SKIP() << "a Windows folder holds no two names that differ only in case";
  }
  if (!testing_support::hasTool("python3")) GTEST_SKIP() << "python3 is not installed";
  FixtureBoard board;
  holdEveryKindOfFinding(board);
  board.file("FILES/GEN/Notes.txt", 10, oldDate());
  RunOptions both;
  both.args = {"--report", "health.txt", "--json", "both.json"};
  ASSERT_EQ(board.run(both).status, 0);
  RunOptions alone;
  alone.args = {"--json", "alone.json"};
  ASSERT_EQ(board.run(alone).status, 0);
  EXPECT_TRUE(testing_support::fileExists(board.path("health.txt")));

  boardkit::writeFile(board.path("check.py"), R"(import json
def unique(pairs):
    keys = [k for k, _ in pairs]
    assert len(keys) == len(set(keys)), keys
    return dict(pairs)
both = json.load(open('both.json', encoding='utf-8'), object_pairs_hook=unique)
alone = json.load(open('alone.json', encoding='utf-8'), object_pairs_hook=unique)
assert 'health' not in alone, alone.keys()
del both['health']
for doc in (both, alone):
    del doc['compiled'], doc['newFiles']['referenceTime']
assert both == alone
health = json.load(open('both.json', encoding='utf-8'))['health']
gen = 'FILES/GEN/'
def place(area, name, record, file):
    return {'area': area, 'areaName': name, 'record': record, 'name': file}
expected = {
    'configuredLevel': 100,
    'lost': [
        dict(place(1, 'General', 3, 'GONE.ZIP'), directory=gen, dosDirectory='FILES\\GEN\\',
             description='Gone for good'),
        dict(place(5, 'Uploads', 1, 'NEW.ZIP'), directory=None, dosDirectory='FILES\\NONE\\',
             description=''),
    ],
    'notListed': [
        {'directory': gen, 'areas': [1], 'name': n, 'size': size, 'date': '1992-03-03',
         'time': '10:15:00'} for n, size in (('NOTES.TXT', 1234), ('Notes.txt', 10))
    ],
    'caseOnly': [dict(place(1, 'General', 4, 'GAME.ZIP'), nameOnDisk='game.zip', directory=gen)],
    'caseVariants': [{'directory': gen, 'areas': [1], 'names': ['NOTES.TXT', 'Notes.txt']}],
    'listedMoreThanOnce': [{'records': [dict(place(1, 'General', 1, 'README.TXT'), directory=gen),
                                        dict(place(1, 'General', 5, 'README.TXT'), directory=gen)]}],
    'areasLeftOut': [
        {'area': 2, 'name': 'Members', 'reason': 'aboveLevel', 'securityLevel': 500},
        {'area': 3, 'name': 'Held back', 'reason': 'withheld', 'withhold': 'Sysop review'},
        {'area': 4, 'name': 'A', 'reason': 'shortName'},
        {'area': 5, 'name': 'Uploads', 'reason': 'noDirectory', 'path': 'FILES\\NONE\\'},
    ],
    'totals': {'areasListed': 2, 'records': 6, 'filesFound': 3, 'bytesFound': 2248, 'lost': 2,
               'notListed': 2, 'notListedBytes': 1244},
}
for key in expected:
    assert health[key] == expected[key], (key, health[key], expected[key])
assert health.keys() == expected.keys(), health.keys()
print('ok')
)");
  const auto check = testing_support::runTool(board.root(), "python3 check.py");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "ok\n");
}

// Without --report the lists are the same bytes and no other file appears.
TEST(Report, LeavesTheListsAsWithoutIt) {
  FixtureBoard board;
  board.area(1, "General", "FILES\\");
  board.entry(1, "A.ZIP", "First");
  board.entry(1, "LOST.ZIP", "Second");
  board.file("FILES/A.ZIP", 5000, oldDate());
  board.file("FILES/B.ZIP", 5000, oldDate());

  ASSERT_EQ(board.run().status, 0);
  const std::string plain = listsOf(board);
  const auto before = testing_support::filesBelow(board.root());
  const auto result = board.run(report("health.txt"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(listsOf(board), plain);
  auto after = testing_support::filesBelow(board.root());
  EXPECT_EQ(after.erase("health.txt"), 1u);
  EXPECT_EQ(after, before);
}

// Outputs written into an area's directory are there under their temporary
// names while the run takes stock of it: the report does not show them; the
// lists themselves it shows, as the run's own.
TEST(Report, PassesOverTheTemporaryFilesOfTheOutputs) {
  FixtureBoard board;
  board.config({"100", "10", "FILES\\ALL.TXT", "FILES\\DIR.TXT", "FILES\\NEW.TXT", "FILES\\SUM.TXT",
                "HEAD.TXT", "FOOT.TXT", ".", ".", "."});
  board.area(1, "General", "FILES\\");
  board.entry(1, "A.ZIP", "First");
  board.file("FILES/A.ZIP", 5000, oldDate());
  RunOptions options;
  options.args = {"--report", "health.txt", "--zip", "--html", hostSpelling("FILES/page.html")};
  for (int run = 0; run < 2; ++run) {  // the second with the temporary files left before it
    SCOPED_TRACE(run);
    const auto result = board.run(options);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string health = board.read("health.txt");
    EXPECT_NE(health.find("ALL.TXT"), std::string::npos) << health;
    EXPECT_EQ(health.find(".dorantek-"), std::string::npos) << health;
    for (const char* name :
         {"FILES/.dorantek-0123456789abcdef-1", "FILES/.dorantek-0123456789abcdef-2"}) {
      boardkit::writeFile(board.path(name), "left by a stopped run");
    }
  }
}

// The lists and outputs a run writes into an area's directory, the report among
// them, are the run's own: reported once each, without a size, whether they are
// there yet or not, so that every run and every number of threads gives the same
// report.
TEST(Report, TheRunsOwnFilesAreReportedTheSameOnEveryRun) {
  FixtureBoard board;
  board.config({"100", "10", "FILES\\ALL.TXT", "FILES\\DIR.TXT", "FILES\\NEW.TXT", "FILES\\SUM.TXT",
                "HEAD.TXT", "FOOT.TXT", ".", ".", "."});
  board.area(1, "General", "FILES\\");
  // Lists long enough to be caught half written.
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "F" + std::to_string(i) + ".ZIP";
    board.entry(1, name, "A file with a description long enough to fill the lists");
    board.file("FILES/" + name, 100, oldDate());
  }
  board.file("FILES/EXTRA.ZIP", 7, oldDate());
  const std::string expected =
      hostSpelling(std::string("Files not listed: 8\n"
                               "  area 1 (General): FILES/ALL.TXT, written by this run\n"
                               "  area 1 (General): FILES/DIR.TXT, written by this run\n"
                               "  area 1 (General): FILES/EXTRA.ZIP, 7 bytes, ") +
                   kOldDate +
                   "\n"
                   "  area 1 (General): FILES/NEW.TXT, written by this run\n"
                   "  area 1 (General): FILES/SUM.TXT, written by this run\n"
                   "  area 1 (General): FILES/cat.json, written by this run\n"
                   "  area 1 (General): FILES/health.txt, written by this run\n"
                   "  area 1 (General): FILES/page.html, written by this run\n");
  std::string first;
  for (const char* jobs : {"1", "8", "1", "8"}) {
    SCOPED_TRACE(jobs);
    RunOptions options;
    options.args = {"--jobs",   jobs,
                    "--report", hostSpelling("FILES/health.txt"),
                    "--html",   hostSpelling("FILES/page.html"),
                    "--json",   hostSpelling("FILES/cat.json")};
    const auto result = board.run(options);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string health = withoutTitle(board.read("FILES/health.txt"));
    EXPECT_NE(health.find(expected), std::string::npos) << health;
    EXPECT_NE(health.find("  not listed: 8, 7 bytes\n"), std::string::npos) << health;
    if (first.empty()) first = health;
    EXPECT_EQ(health, first);
    const std::string catalogue = board.read("FILES/cat.json");
    EXPECT_NE(catalogue.find("\"name\": \"ALL.TXT\", \"writtenByThisRun\": true}"),
              std::string::npos);
  }
}

// Two areas sharing one directory, the second spelling it in other letter case:
// the directory is taken stock of once, a file either area lists is listed, and a
// file both list is the same file.
TEST(Report, TwoAreasSharingOneDirectory) {
  FixtureBoard board;
  board.area(1, "One", "FILES\\SHARED\\");
  board.entry(1, "A.ZIP", "A");
  board.area(2, "Two", "files\\shared\\");
  board.entry(2, "B.ZIP", "B");
  board.entry(2, "A.ZIP", "A again");
  board.file("FILES/SHARED/A.ZIP", 10, oldDate());
  board.file("FILES/SHARED/B.ZIP", 10, oldDate());
  board.file("FILES/SHARED/C.ZIP", 3000, oldDate());

  const auto result = board.run(report("health.txt"));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string text = withoutTitle(board.read("health.txt"));
  EXPECT_NE(text.find(hostSpelling("Files not listed: 1\n"
                                   "  areas 1 (One), 2 (Two): FILES/SHARED/C.ZIP, 3000 bytes, " +
                                   std::string(kOldDate) + "\n\n")),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(hostSpelling("Files listed more than once: 1\n"
                                   "  area 1 (One), record 1: A.ZIP in FILES/SHARED/; "
                                   "area 2 (Two), record 2: A.ZIP in FILES/SHARED/\n")),
            std::string::npos)
      << text;
}

// A record with wildcards names every file it fits, not only the first one, which
// the lists show.
TEST(Report, AWildcardRecordNamesEveryFileItMatches) {
  FixtureBoard board;
  board.area(1, "Texts", "TEXTS\\");
  board.entry(1, "*.TXT", "All the texts");
  board.entry(1, "DOC?.ZIP", "Nothing fits");
  board.file("TEXTS/A.TXT", 10, oldDate());
  board.file("TEXTS/b.txt", 10, oldDate());
  board.file("TEXTS/C.ZIP", 20, oldDate());

  const auto result = board.run(report("health.txt"));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string text = withoutTitle(board.read("health.txt"));
  EXPECT_NE(text.find(hostSpelling(
                "Lost files: 1\n"
                "  area 1 (Texts), record 2: DOC?.ZIP, not in TEXTS/ - Nothing fits\n")),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(hostSpelling("Files not listed: 1\n"
                                   "  area 1 (Texts): TEXTS/C.ZIP, 20 bytes, " +
                                   std::string(kOldDate) + "\n")),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(hostSpelling("Case-only matches: 0\n")), std::string::npos) << text;
}

// Names that differ only in case on disk are one finding of the directory; the
// variant no record finds is not listed.
TEST(Report, CaseVariantsOnDisk) {
  if (!testing_support::kPosixHost) {
    GTEST_SKIP() << "a Windows folder holds no two names that differ only in case";
  }
  FixtureBoard board;
  board.area(1, "Pictures", "PICS\\");
  board.entry(1, "PIC.GIF", "A picture");
  board.file("PICS/PIC.GIF", 10, oldDate());
  board.file("PICS/pic.gif", 11, oldDate());
  board.file("PICS/Pic.Gif", 12, oldDate());

  const auto result = board.run(report("health.txt"));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string text = withoutTitle(board.read("health.txt"));
  EXPECT_NE(text.find(hostSpelling("Files not listed: 2\n"
                                   "  area 1 (Pictures): PICS/Pic.Gif, 12 bytes, " +
                                   std::string(kOldDate) +
                                   "\n"
                                   "  area 1 (Pictures): PICS/pic.gif, 11 bytes, " +
                                   kOldDate + "\n")),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(hostSpelling(
                "Case-only matches: 1\n"
                "  area 1 (Pictures): PICS/ holds PIC.GIF, Pic.Gif, pic.gif, names that "
                "differ only in case\n")),
            std::string::npos)
      << text;
}

// Only ordinary files count: a FIFO, a subdirectory and hidden files in an area's
// directory are not reported as not listed.
TEST(Report, FifosDirectoriesAndHiddenFilesAreNotFiles) {
  FixtureBoard board;
  board.area(1, "General", "FILES\\");
  board.entry(1, "A.ZIP", "A");
  board.file("FILES/A.ZIP", 10, oldDate());
  board.file("FILES/.hidden", 10, oldDate());
  std::filesystem::create_directories(board.path("FILES/SUB"));
  board.file("FILES/SUB/INNER.ZIP", 10, oldDate());
  // A FIFO where the host has them.
  if (testing_support::kPosixHost) {
    ASSERT_TRUE(testing_support::makeFifo(board.path("FILES/PIPE")));
  }

  const auto result = board.run(report("health.txt"));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string text = withoutTitle(board.read("health.txt"));
  EXPECT_NE(text.find(hostSpelling("Files not listed: 0\n")), std::string::npos) << text;
  EXPECT_NE(text.find(hostSpelling("not listed: 0, 0 bytes\n")), std::string::npos) << text;
}

// A link in one area's directory to a file another area lists is the same host
// file listed twice.
TEST(Report, ALinkToAFileOfAnotherAreaIsTheSameFile) {
  FixtureBoard board;
  board.area(1, "One", "ONE\\");
  board.entry(1, "A.ZIP", "A");
  board.area(2, "Two", "TWO\\");
  board.entry(2, "LINK.ZIP", "A by another name");
  board.file("ONE/A.ZIP", 10, oldDate());
  std::filesystem::create_directories(board.path("TWO"));
  // A host that makes no symbolic links (Wine) has hard links, the same file too.
  std::error_code noLinks;
  std::filesystem::create_symlink("../ONE/A.ZIP", board.path("TWO/LINK.ZIP"), noLinks);
  if (noLinks) {
    std::filesystem::create_hard_link(board.path("ONE/A.ZIP"), board.path("TWO/LINK.ZIP"));
  }

  const auto result = board.run(report("health.txt"));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string text = withoutTitle(board.read("health.txt"));
  EXPECT_NE(text.find(hostSpelling("Files listed more than once: 1\n"
                                   "  area 1 (One), record 1: A.ZIP in ONE/; "
                                   "area 2 (Two), record 1: LINK.ZIP in TWO/\n")),
            std::string::npos)
      << text;
}

// CP437 names and descriptions come out as UTF-8, and so do names on disk that are
// not UTF-8; a name on disk that is UTF-8 stays as it is. (The fixture makes a
// Windows name of a name's CP437 bytes: there C3 A9 is "├⌐", as the lists show it.)
TEST(Report, TextIsUtf8) {
  FixtureBoard board;
  board.area(1, "\xAF Tools \xAE", "TOOLS\\");
  board.entry(1, "UNZ\x8E.EXE", "Unpacker \x84nd\x94");
  board.file("TOOLS/caf\xC3\xA9.txt", 10, oldDate());
  board.file("TOOLS/OLD\x8E.TXT", 10, oldDate());

  const auto result = board.run(report("health.txt"));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string text = withoutTitle(board.read("health.txt"));
  EXPECT_NE(text.find(hostSpelling(
                "  area 1 (\xC2\xBB Tools \xC2\xAB), record 1: UNZ\xC3\x84.EXE, not in "
                "TOOLS/ - Unpacker \xC3\xA4nd\xC3\xB6\n")),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(hostSpelling("TOOLS/OLD\xC3\x84.TXT, 10 bytes")), std::string::npos) << text;
  const std::string utf8Name = testing_support::kPosixHost
                                   ? "TOOLS/caf\xC3\xA9.txt, 10 bytes"
                                   : "TOOLS/caf\xE2\x94\x9C\xE2\x8C\x90.txt, 10 bytes";
  EXPECT_NE(text.find(hostSpelling(utf8Name)), std::string::npos) << text;
}

// A name on disk is spelled one way in every output: as the lists see it. Here
// names in UTF-8 whose CP437 forms are bytes that read as other UTF-8 ("├ë" is
// C3 89 in CP437, which is "É" in UTF-8).
TEST(Report, NamesOnDiskAreSpelledAsTheListsSeeThem) {
  if (!testing_support::kPosixHost) GTEST_SKIP() << "names in UTF-8 are a POSIX host's";
  if (!testing_support::hasTool("python3")) GTEST_SKIP() << "python3 is not installed";
  FixtureBoard board;
  board.area(1, "General", "FILES\\");
  board.entry(1, "\xC3\x89.ZIP", "Found only in other letters");
  board.entry(1, "\xC3\x80.ZIP", "Found as spelled");
  board.file("FILES/\xE2\x94\x9C\xC3\xAB.zip", 10, oldDate());
  board.file("FILES/\xE2\x94\x9C\xC3\x87.ZIP", 10, oldDate());
  board.file("FILES/\xE2\x94\x9C\xC3\xAB.TXT", 20, oldDate());
  board.file("FILES/\xE2\x94\x9C\xC3\xAB.txt", 30, oldDate());
  RunOptions options;
  options.args = {"--report", "health.txt", "--json", "cat.json", "--utf8", "u8"};
  const auto result = board.run(options);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string text = withoutTitle(board.read("health.txt"));
  for (const std::string line :
       {"  area 1 (General): FILES/\xE2\x94\x9C\xC3\xAB.TXT, 20 bytes, ",
        "  area 1 (General): FILES/\xE2\x94\x9C\xC3\xAB.txt, 30 bytes, ",
        "  area 1 (General), record 1: \xE2\x94\x9C\xC3\xAB.ZIP found as "
        "FILES/\xE2\x94\x9C\xC3\xAB.zip\n",
        "  area 1 (General): FILES/ holds \xE2\x94\x9C\xC3\xAB.TXT, \xE2\x94\x9C\xC3\xAB.txt, "
        "names that differ only in case\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  boardkit::writeFile(board.path("check.py"), R"(import json
doc = json.load(open('cat.json', encoding='utf-8'))
entries = {e['name']: e['nameOnDisk'] for e in doc['areas'][0]['entries']}
assert entries == {'├ë.ZIP': '├ë.zip', '├Ç.ZIP': '├Ç.ZIP'}, entries
health = doc['health']
assert [f['name'] for f in health['notListed']] == ['├ë.TXT', '├ë.txt'], health['notListed']
assert [m['nameOnDisk'] for m in health['caseOnly']] == ['├ë.zip'], health['caseOnly']
assert [v['names'] for v in health['caseVariants']] == [['├ë.TXT', '├ë.txt']], health
lists = open('u8/ALL.TXT', encoding='utf-8').read()
assert '├ë.ZIP' in lists and '├Ç.ZIP' in lists, lists
print('ok')
)");
  const auto check = testing_support::runTool(board.root(), "python3 check.py");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "ok\n");
}

// A name on disk in UTF-8 with a character that has no CP437 form is seen as
// its bytes: a record of those very bytes finds it, and one that no record
// names is reported as not listed, as it is spelled, with the reason. A name in
// UTF-8 that has a CP437 form is found as that name.
TEST(Report, NamesWithoutACp437FormAreSeenAsTheirBytes) {
  if (!testing_support::kPosixHost) GTEST_SKIP() << "names in UTF-8 are a POSIX host's";
  FixtureBoard board;
  board.area(1, "General", "FILES\\");
  board.entry(1, "\xE2\x82\xAC.ZIP", "The bytes of the euro sign");
  board.entry(1, "M\x9ALLER.TXT", "Found through UTF-8");
  board.file("FILES/\xE2\x82\xAC.ZIP", 5, oldDate());
  board.file("FILES/CAFE\xCC\x81.TXT", 6, oldDate());
  board.file("FILES/M\xC3\x9CLLER.TXT", 7, oldDate());

  RunOptions options = report("health.txt");
  options.args.insert(options.args.end(), {"--json", "cat.json"});
  const auto result = board.run(options);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(board.read("cat.json")
                .find("\"name\": \"CAFE\xCC\x81.TXT\", \"size\": 6, \"date\": "
                      "\"1992-03-03\", \"time\": \"10:15:00\", \"unnamable\": true}"),
            std::string::npos);
  const std::string text = withoutTitle(board.read("health.txt"));
  const std::string notListed = std::string("Files not listed: 1\n") +
                                "  area 1 (General): FILES/CAFE\xCC\x81.TXT, 6 bytes, " + kOldDate +
                                ", a name in UTF-8 with a character that CP437 lacks\n";
  EXPECT_NE(text.find(notListed), std::string::npos) << text;
  EXPECT_NE(text.find("Lost files: 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  files found: 2, 12 bytes\n"), std::string::npos) << text;
  const std::string all = board.read("ALL.TXT");
  EXPECT_NE(all.find("\xE2\x82\xAC.ZIP           1k"), std::string::npos) << all;
  EXPECT_NE(all.find("M\x9ALLER.TXT        1k"), std::string::npos) << all;
}

// "-" writes the report to the standard output, and no file.
TEST(Report, DashWritesToTheStandardOutput) {
  FixtureBoard board;
  board.area(1, "General", "FILES\\");
  board.entry(1, "A.ZIP", "A");
  board.file("FILES/A.ZIP", 10, oldDate());
  ASSERT_EQ(board.run().status, 0);
  const auto before = testing_support::filesBelow(board.root());

  const auto result = board.run(report("-"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("dorantek health report, ")) << result.out;
  EXPECT_TRUE(result.out.ends_with("\n  not listed: 0, 0 bytes\n")) << result.out;
  EXPECT_EQ(result.err.find("health report"), std::string::npos);
  auto after = testing_support::filesBelow(board.root());
  EXPECT_EQ(after, before) << "only the lists, which existed already";
}

// A report that cannot be created or written stops the run with its DOS error,
// once the classic lists are created (create) or complete (write).
TEST(Report, AReportThatCannotBeWrittenStopsTheRun) {
  FixtureBoard board;
  board.area(1, "General", "FILES\\");
  board.entry(1, "A.ZIP", "A");
  board.file("FILES/A.ZIP", 10, oldDate());
  ASSERT_EQ(board.run().status, 0);
  const std::string plain = listsOf(board);

  const auto full = board.run(report("/dev/full"));
  EXPECT_EQ(full.status, 101);
  EXPECT_EQ(full.out, "Runtime error 101 at write /dev/full.\n");
  EXPECT_EQ(listsOf(board), plain);

  const auto missing = board.run(report("NO/SUCH/health.txt"));
  EXPECT_EQ(missing.out, "Runtime error 00" + std::to_string(missing.status) +
                             " at create NO/SUCH/health.txt.\n");
  EXPECT_TRUE(missing.status == 2 || missing.status == 3) << missing.status;
}

}  // namespace
