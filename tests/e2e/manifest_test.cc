// --manifest and --announce over several nights of a board: each night the
// board is built again from its description as it stands that night, and the
// real binary runs with the manifest the night before left.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "boardkit.h"
#include "support/run.h"
#include "support/specialfiles.h"

namespace {

using testing_support::diagnosticLines;
using testing_support::fileExists;
using testing_support::filesBelow;
using testing_support::kPosixHost;
using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::StartedDorantek;

// build() puts this ahead of every description, so a test spells out only its areas. The four list
// names in it must stay the same as those in kLists.
constexpr const char* kConfig =
    "cfg|100\ncfg|10\ncfg|ALL.TXT\ncfg|DIR.TXT\ncfg|NEW.TXT\ncfg|SUM.TXT\ncfg|HEADER.TXT\n"
    "cfg|FOOTER.TXT\ncfg|.\ncfg|.\ncfg|.\nheader|Header\nfooter|Footer\n";

// The lists that kConfig names. Tests of refused runs fill them with a known line first, to prove
// that the run left them alone.
const char* const kLists[] = {"ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT"};

// One board, built night after night from the description of that night.
class Nights {
 public:
  // Builds the board of `description` (after the configuration) over what the
  // nights before left.
  void build(const std::string& description) {
    // The current time goes in with the description, so each build is made against the clock of
    // the moment.
    std::istringstream lines(
        boardkit::buildBoard(std::string(kConfig) + description, dir_.path(), std::time(nullptr)));
    // buildBoard answers with NAME=value lines. Each is cut at its first '=', so a value may hold
    // more of them. A name from an earlier night is overwritten, and one not mentioned again
    // stays.
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      env_[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  // Runs the binary on the board's directory. With withDrives false the variables from build() are
  // left out, which takes the drives away while their files stay on disk. With keepLineEnds true a
  // test can check CR LF in the captured output.
  RunResult run(std::vector<std::string> args, const std::map<std::string, std::string>& env = {},
                bool withDrives = true, bool keepLineEnds = false) const {
    RunOptions options;
    options.args = std::move(args);
    options.keepLineEnds = keepLineEnds;
    if (withDrives) options.env = env_;
    // Applied after env_, so a variable given by the test wins over the one from build().
    for (const auto& [name, value] : env) options.env[name] = value;
    return testing_support::runDorantek(dir_.path(), options);
  }
  std::string read(const std::string& name) const { return readFile(dir_ / name); }
  std::string path(const std::string& name) const { return dir_ / name; }
  const std::string& root() const { return dir_.path(); }

 private:
  // Lives as long as the object, so the manifest and announcement of one run are there for the
  // next; a new Nights starts from an empty history.
  ScratchDir dir_;
  // Filled by build() and handed to the binary by run(); empty until the first build.
  std::map<std::string, std::string> env_;
};

// The arguments of an ordinary night. Both names are relative, and the tests find the files in the
// board's own directory.
const std::vector<std::string> kNightly = {"--manifest", "m.txt", "--announce", "a.txt"};

// Takes the first list by value, so the shared constant kNightly is copied and never changed.
std::vector<std::string> withArgs(std::vector<std::string> args,
                                  const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Four entries, the lost GONE.ZIP among them, which is why the first run reports "4 files
// recorded". Area 2 comes last, so a "file|" line appended to this text lands in Games.
constexpr const char* kTwoAreas =
    "area|1|General|FILES\\GEN\\|10\n"
    "file|README.TXT|1023|1992-03-03 10:15|Read me first\n"
    "file|GAME.ZIP|51234|1992-03-03 10:15|Space game\n"
    "desc|with a second line\n"
    "lost|GONE.ZIP|Never there\n"
    "area|2|Games|FILES\\GAMES\\|10\n"
    "file|TETRIS.ZIP|512000|1993-07-14 08:00|Falling blocks\n";

// The second run sees an unchanged board, so what it announces or rewrites could come only from
// misreading the first run's manifest.
TEST(Manifest, AFirstRunRecordsEveryFileAndTheNextAnnouncesNothing) {
  Nights board;
  board.build(kTwoAreas);
  const RunResult first = board.run(kNightly);
  ASSERT_EQ(first.status, 0) << first.err << first.out;
  // The manifest named as the host resolves it, and as given.
  EXPECT_TRUE(std::regex_match(
      diagnosticLines(first.err).front(),
      std::regex(R"(dorantek: no manifest yet at .+m\.txt \(m\.txt\); 4 files recorded, none )"
                 R"(announced\.)")))
      << first.err;
  // Only on a POSIX host is the resolved path known to be spelled as board.path() gives it;
  // elsewhere the looser pattern above has to do.
  if (kPosixHost) {
    EXPECT_EQ(diagnosticLines(first.err).front(),
              "dorantek: no manifest yet at " + board.path("m.txt") +
                  " (m.txt); 4 files recorded, none announced.");
  }
  ASSERT_TRUE(fileExists(board.path("a.txt")));
  // With nothing to announce the file is still written, but empty, so an old announcement cannot
  // linger.
  EXPECT_EQ(board.read("a.txt"), "");
  const std::string manifest = board.read("m.txt");
  EXPECT_TRUE(manifest.starts_with("# dorantek manifest 1\n# run ")) << manifest;
  // A lost entry is recorded too: its size, date and first-found time are empty, and only the
  // state column says "lost".
  EXPECT_NE(manifest.find("\n1\tGONE.ZIP\t1\t\t\tlost\t\n"), std::string::npos) << manifest;
  // A file that was found has an empty state column. The match stops there because the first-found
  // time after it differs from run to run.
  EXPECT_NE(manifest.find("\n2\tTETRIS.ZIP\t1\t512000\t1993-07-14T08:00:00\t\t"),
            std::string::npos);

  const RunResult second = board.run(kNightly);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(board.read("a.txt"), "");
  // The "no manifest yet" notice belongs to the first night alone; later runs must not mention the
  // manifest.
  for (const std::string& line : diagnosticLines(second.err)) {
    EXPECT_EQ(line.find("manifest"), std::string::npos) << line;
  }
  // Every row is as before, first-found times too; only the run's time moves.
  const std::string again = board.read("m.txt");
  // The first line, "# dorantek manifest 1", is 21 characters with its line feed at index 21.
  // Searching from 22 therefore finds the end of the "# run" line, and the comparison covers just
  // the rows.
  EXPECT_EQ(again.substr(again.find("\n", 22)), manifest.substr(manifest.find("\n", 22)));
}

// NEW.TXT goes by the file's date, the announcement by what last night's manifest holds. A file
// dated 1993 but listed today tells the two apart.
TEST(Manifest, AnOldFileNewlyListedIsAnnouncedThoughNotANewFile) {
  Nights board;
  board.build(kTwoAreas);
  ASSERT_EQ(board.run(kNightly).status, 0);
  board.build(std::string(kTwoAreas) +
              "file|OLDGAME.ZIP|12345|1993-01-01 10:00|A game of 1993, off a CD-ROM\n"
              "desc|copied in today\n");
  const RunResult run = board.run(withArgs(kNightly, {"--title", "The Board"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(board.read("ALL.TXT").find("OLDGAME.ZIP"), std::string::npos);
  EXPECT_EQ(board.read("NEW.TXT").find("OLDGAME.ZIP"), std::string::npos);
  const std::string text = board.read("a.txt");
  EXPECT_TRUE(text.starts_with("  New files at The Board since ")) << text;
  // The match begins after the "since" line, whose time varies. The "=" rule is as long as "Area
  // 2: Games", 13 characters, and the second description line is indented 35 columns to stand
  // under the first.
  EXPECT_NE(text.find("\r\n\r\n  Area 2: Games\r\n  =============\r\n"
                      "  OLDGAME.ZIP  12,345  01-01-1993  A game of 1993, off a CD-ROM\r\n"
                      "                                   copied in today\r\n"
                      "  1 file, 12,345 bytes\r\n\r\n"
                      "  Total: 1 file, 12,345 bytes in 1 area\r\n"),
            std::string::npos)
      << text;
  // TETRIS.ZIP is in the same area but was recorded the night before, so it must not appear beside
  // the arrival.
  EXPECT_EQ(text.find("TETRIS"), std::string::npos);
}

// The moved file also changes from GAME.ZIP to game.zip, so the match must ignore letter case
// while size and date stay equal.
TEST(Manifest, AFileMovedBetweenAreasIsReportedAsMovedNotAnnounced) {
  Nights board;
  board.build(kTwoAreas);
  ASSERT_EQ(board.run(kNightly).status, 0);
  // GAME.ZIP goes from area 1 to area 2, its size and date as they were.
  board.build(
      "area|1|General|FILES\\GEN\\|10\n"
      "file|README.TXT|1023|1992-03-03 10:15|Read me first\n"
      "lost|GONE.ZIP|Never there\n"
      "area|2|Games|FILES\\GAMES\\|10\n"
      "file|TETRIS.ZIP|512000|1993-07-14 08:00|Falling blocks\n"
      "file|game.zip|51234|1992-03-03 10:15|Space game\n");
  const RunResult run = board.run(withArgs(kNightly, {"--report", "r.txt"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(board.read("a.txt"), "");
  const std::string report = testing_support::withLfLineEnds(board.read("r.txt"));
  // One move must not also count as an arrival in area 2 and a departure from area 1. GONE.ZIP,
  // lost on both nights, adds nothing either.
  EXPECT_NE(report.find("\nArrived: 0\n\nGone: 0\n\nMoved: 1\n"
                        "  area 1 (General): GAME.ZIP -> area 2 (Games): game.zip, 51234 bytes, "
                        "1992-03-03 10:15\n"),
            std::string::npos)
      << report;
}

// Three runs over one unchanged board: drive mapped, unmapped, mapped again. If the middle run
// dropped the rows, the third would announce both files as new.
TEST(Manifest, ANightWithoutTheAreasDriveAnnouncesNothingOfItTheNightAfter) {
  Nights board;
  const std::string description =
      "drive|Q|q\n"
      "area|1|On drive Q|Q:\\FILES\\|10\n"
      "file|ONE.ZIP|1000|1992-03-03 10:15|One\n"
      "file|TWO.ZIP|2000|today 01:00|Two\n";
  board.build(description);
  ASSERT_EQ(board.run(kNightly).status, 0);
  const std::string before = board.read("m.txt");

  // The board is not rebuilt; the false only withholds the environment that maps drive Q.
  const RunResult unmapped = board.run(kNightly, {}, false);
  ASSERT_EQ(unmapped.status, 0) << unmapped.err;
  EXPECT_EQ(board.read("a.txt"), "");
  const std::string lost = board.read("m.txt");
  // Lost, each row keeps what was found and when it was first found.
  const auto rowOf = [](const std::string& manifest, const std::string& name) {
    // Finds the row of area 1 by its first two columns and returns it without the line feeds
    // around it. The row must be present in the manifest.
    const std::size_t at = manifest.find("\n1\t" + name + "\t");
    return manifest.substr(at + 1, manifest.find('\n', at + 1) - at - 1);
  };
  for (const std::string name : {"ONE.ZIP", "TWO.ZIP"}) {
    std::string row = rowOf(before, name);
    // The last double tab is the empty state column between the file's date and its first-found
    // time. Filling it turns "10:15:00\t\t2024-" into "10:15:00\tlost\t2024-", the only change
    // expected.
    row.replace(row.rfind("\t\t"), 2, "\tlost\t");
    EXPECT_EQ(rowOf(lost, name), row);
  }

  const RunResult mapped = board.run(kNightly);
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  EXPECT_EQ(board.read("a.txt"), "");
  // The state is cleared again and the first-found time is still that of the first night.
  EXPECT_EQ(rowOf(board.read("m.txt"), "ONE.ZIP"), rowOf(before, "ONE.ZIP"));
}

// A member's area never reaches the announcement: only listed areas are kept.
TEST(Manifest, OnlyListedAreasAreAnnounced) {
  Nights board;
  board.build(kTwoAreas);
  ASSERT_EQ(board.run(kNightly).status, 0);
  // The three new files have the same size and date, so only their areas can decide which is
  // announced. Area 3 has 500 where the public ones have 10, and area 4 carries an extra "Sysop
  // review" field.
  board.build(std::string(kTwoAreas) +
              "area|3|Members|FILES\\MEM\\|500\n"
              "file|SECRET.ZIP|100|today 01:00|For members\n"
              "area|4|Held back|FILES\\HELD\\|10|Sysop review\n"
              "file|HELD.ZIP|100|today 01:00|Not yet\n"
              "area|5|Public|FILES\\PUB\\|10\n"
              "file|PUBLIC.ZIP|100|today 01:00|For all\n");
  ASSERT_EQ(board.run(kNightly).status, 0);
  const std::string text = board.read("a.txt");
  // Without this check the absences below would also hold for an empty announcement.
  EXPECT_NE(text.find("PUBLIC.ZIP"), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET"), std::string::npos);
  EXPECT_EQ(text.find("HELD"), std::string::npos);
  EXPECT_EQ(board.read("m.txt").find("SECRET"), std::string::npos);
}

TEST(Manifest, TheAnnouncementGoesToTheStandardOutputWithItsOwnLineEnds) {
  Nights board;
  board.build(kTwoAreas);
  ASSERT_EQ(board.run(kNightly).status, 0);
  board.build(std::string(kTwoAreas) + "file|NEW.ZIP|10|today 01:00|Fresh\n");
  // The title's bytes C3 A9 are one UTF-8 letter and must come out unchanged. The last argument
  // keeps the line ends as the binary wrote them.
  const RunResult run = board.run({"--manifest", "m.txt", "--announce", "-", "--announce-charset",
                                   "utf8", "--title", "Caf\xC3\xA9"},
                                  {}, true, true);
  ASSERT_EQ(run.status, 0) << run.err;
  // On the standard output as in a file: CR LF, on every host.
  EXPECT_TRUE(run.out.starts_with("  New files at Caf\xC3\xA9 since ")) << run.out;
  EXPECT_NE(run.out.find("\r\n  NEW.ZIP "), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with(" in 1 area\r\n")) << run.out;
  // A standard output in text mode, as on Windows, would turn each CR LF into CR CR LF.
  EXPECT_EQ(run.out.find("\r\r"), std::string::npos);
  // With every CR LF pair taken out, a line feed still there would be one written without its CR.
  EXPECT_EQ(std::regex_replace(run.out, std::regex("\r\n"), "").find('\n'), std::string::npos);
}

TEST(Manifest, AManifestThatIsNoManifestStopsTheRunBeforeAnythingIsCreated) {
  Nights board;
  board.build(kTwoAreas);
  for (const char* name : kLists) boardkit::writeFile(board.path(name), "Yesterday\r\n");
  const std::string bad =
      "# dorantek manifest 1\n# run 2024-01-04T03:00:00+00:00\n"
      "1\tREADME.TXT\t1\t1023\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n"
      "1\tGAME.ZIP\t1\t51234\t1992-03-03T10:15:00\t\t2024-01-04T03:00:00+00:00\n";
  boardkit::writeFile(board.path("m.txt"), bad);
  // Compared again at the end, so that a.txt, j.json or a temporary file created before the
  // refusal would show up.
  const auto before = filesBelow(board.root());
  const RunResult run = board.run(withArgs(kNightly, {"--json", "j.json"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const std::vector<std::string> lines = diagnosticLines(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  // The offending name is quoted as written and the earlier one as folded. The path in front
  // depends on the host, so it is matched in full only on POSIX.
  const std::string_view expected =
      " (m.txt) line 4: \"GAME.ZIP\" comes after a name that folds to \"readme.txt\" on line 3; "
      "an area's rows are sorted by name, folded to lower case.";
  EXPECT_TRUE(lines.front().starts_with("dorantek: ")) << lines.front();
  EXPECT_TRUE(lines.front().ends_with(expected)) << lines.front();
  if (kPosixHost) {
    EXPECT_EQ(lines.front(), "dorantek: " + board.path("m.txt") + std::string(expected));
  }
  EXPECT_EQ(board.read("m.txt"), bad);
  for (const char* name : kLists) EXPECT_EQ(board.read(name), "Yesterday\r\n") << name;
  EXPECT_EQ(filesBelow(board.root()), before);
}

// The manifest named in other letters is the file the run replaces, as a list
// is: last night's is read from there, and replaced under its own spelling.
TEST(Manifest, AManifestNamedInOtherLettersIsLastNightsUnderItsOwnSpelling) {
  Nights board;
  board.build(kTwoAreas);
  ASSERT_EQ(board.run(kNightly).status, 0);
  board.build(std::string(kTwoAreas) + "file|NEW.ZIP|10|1993-01-01 10:00|Fresh\n");
  // On a file system that tells letter case apart, M.TXT does not exist here, so the run has to
  // find m.txt by itself.
  const RunResult run = board.run({"--manifest", "M.TXT", "--announce", "a.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("no manifest yet"), std::string::npos) << run.err;
  EXPECT_NE(board.read("a.txt").find("  NEW.ZIP"), std::string::npos) << board.read("a.txt");
  // A run that had missed the old manifest would announce nothing, and one that took it as empty
  // would announce TETRIS.ZIP too.
  EXPECT_EQ(board.read("a.txt").find("TETRIS"), std::string::npos) << board.read("a.txt");
  EXPECT_NE(board.read("m.txt").find("\n2\tNEW.ZIP\t1\t10\t"), std::string::npos);
  const auto files = filesBelow(board.root());
  // Replacing under the given spelling would leave two manifests side by side, with the old one
  // going stale.
  EXPECT_EQ(files.count("M.TXT"), 0u);
  EXPECT_EQ(files.count("m.txt"), 1u);
}

// Only an ordinary file can be read back by the next run and replaced whole: a
// directory, a device or a FIFO stops the run with error 5 before anything is
// created, and before the FIFO is opened, which would wait for a writer.
TEST(Manifest, OnlyAnOrdinaryFileCanHoldTheManifest) {
  struct Case {
    const char* what;
    std::string manifest;
    std::function<bool(const Nights&)> make;  // false: not on this host
    std::string location;
  };
  // The directory is refused at "create", the device and the FIFO at "open". /dev/null is there
  // already, so its make only tells whether the host is POSIX.
  const Case cases[] = {
      {"a directory", "m.dir",
       [](const Nights& board) { return std::filesystem::create_directory(board.path("m.dir")); },
       "create m.dir"},
      {"a device", "/dev/null", [](const Nights&) { return kPosixHost; }, "open /dev/null"},
      {"a FIFO", "m.fifo",
       [](const Nights& board) { return testing_support::makeFifo(board.path("m.fifo")); },
       "open m.fifo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Nights board;
    board.build(kTwoAreas);
    if (!c.make(board)) continue;
    for (const char* name : kLists) boardkit::writeFile(board.path(name), "Yesterday\r\n");
    // Taken after make, so the directory or FIFO set up for the case is not mistaken for something
    // the run left.
    const auto before = filesBelow(board.root());
    const RunResult run = board.run({"--manifest", c.manifest, "--announce", "a.txt"});
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_EQ(run.out, "Runtime error 005 at " + c.location + ".\n") << run.err;
    for (const char* name : kLists) EXPECT_EQ(board.read(name), "Yesterday\r\n") << name;
    EXPECT_EQ(filesBelow(board.root()), before);
  }
}

// The lists and every other output are the same with the manifest as without,
// but for the fields it adds: the catalogue's "firstSeen" and "arrived", the
// report's three sections, the feed's <published>; the times of the run aside.
TEST(Manifest, EveryOtherOutputIsTheSameWithTheManifest) {
  Nights board;
  board.build(std::string(kTwoAreas) + "file|FRESH.ZIP|10|today 01:00|Fresh today\n");
  const std::vector<std::string> outputs = {"--utf8",   "u8",     "--html", "p.html",
                                            "--json",   "j.json", "--atom", "f.xml",
                                            "--report", "r.txt",  "--site", "web"};
  ASSERT_EQ(board.run(outputs).status, 0);
  std::map<std::string, std::string> without;
  // Listed before any run with a manifest, so m.txt and a.txt are not among the files compared.
  const auto files = filesBelow(board.root());
  for (const std::string& file : files) without[file] = board.read(file);
  ASSERT_EQ(board.run(withArgs(outputs, kNightly)).status, 0);
  // The first run with the manifest only records; this second one has a manifest to compare with,
  // so its outputs are the ones checked.
  const RunResult second = board.run(withArgs(outputs, kNightly));
  ASSERT_EQ(second.status, 0) << second.err;

  // Strips what may differ: the two catalogue fields, the <published> line, dates with a time, and
  // the report's three sections with their indented lines. Both sides go through it, so anything
  // else that differs still fails.
  const auto normal = [](std::string text) {
    for (
        const char* pattern :
        {R"(, "firstSeen": ("[-0-9T:+]*"|null), "arrived": (true|false))",
         R"(\n    <published>[^<]*</published>)", R"([0-9]{4}-[0-9]{2}-[0-9]{2}[T ][0-9:]{5,8})",
         R"(\nArrived: [0-9]+\n(  [^\n]*\n)*\nGone: [0-9]+\n(  [^\n]*\n)*\nMoved: [0-9]+\n(  [^\n]*\n)*)"}) {
      text = std::regex_replace(text, std::regex(pattern), "");
    }
    return text;
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string with = board.read(file);
    // Only these three outputs carry manifest fields or run times; the lists, the pages and the
    // rest must match byte for byte.
    if (std::string(file).ends_with(".json") || file.ends_with(".xml") || file == "r.txt") {
      EXPECT_EQ(normal(testing_support::withLfLineEnds(with)),
                normal(testing_support::withLfLineEnds(without[file])));
    } else {
      EXPECT_EQ(with, without[file]);
    }
  }
  const std::string json = board.read("j.json");
  // A lost file was never found, so it has no first-found time and does not count as arrived.
  EXPECT_NE(json.find("\"name\": \"GONE.ZIP\", \"nameOnDisk\": null, \"size\": null, "
                      "\"kilobytes\": null, \"date\": null, \"time\": null, \"new\": false, "
                      "\"lost\": true, \"firstSeen\": null, \"arrived\": false"),
            std::string::npos);
  // Although dated today, FRESH.ZIP was recorded by the first manifest run, so in the second it
  // has a first-found time with its UTC offset and "arrived" is false.
  EXPECT_TRUE(
      std::regex_search(json, std::regex(R"("name": "FRESH.ZIP", [^\n]*"firstSeen": ")"
                                         R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[-+][0-9:]{5})"
                                         R"(", "arrived": false)")));
  EXPECT_TRUE(std::regex_search(board.read("f.xml"), std::regex("<published>[0-9]{4}-")));
}

TEST(Manifest, ATerminatedRunLeavesTheManifestAsItWasAndTheNextAnnounces) {
  if (!kPosixHost) GTEST_SKIP() << "no POSIX signals";
  Nights board;
  // Areas enough that the progress lines fill the console's pipe: the run
  // waits there, in the middle of its stream, until the test reads on.
  std::string description;
  for (int area = 1; area <= 150; ++area) {
    description += "area|" + std::to_string(area) + "|An area with a name of forty letters" +
                   std::to_string(area % 10) + "|FILES\\A" + std::to_string(area) + "\\|10\n" +
                   "file|F" + std::to_string(area) + ".ZIP|100|1992-03-03 10:15|File\n";
  }
  board.build(description);
  ASSERT_EQ(board.run(kNightly).status, 0);
  // Appended after the last area, so LATE.ZIP joins area 150 and is the one arrival that the
  // interrupted run must not swallow.
  board.build(description + "file|LATE.ZIP|100|1992-03-03 10:15|Late\n");
  boardkit::writeFile(board.path("a.txt"), "Yesterday's announcement\r\n");
  const std::string manifest = board.read("m.txt");
  const auto files = filesBelow(board.root());

  // Started without waiting for its end, unlike board.run(), so that the test can signal it
  // halfway. This board has no drives, so no environment is passed.
  RunOptions options;
  options.args = kNightly;
  StartedDorantek running(board.root(), options);
  // Seeing this progress text proves that the run is under way; the unread output behind it then
  // keeps the run from finishing before the signal.
  ASSERT_TRUE(running.readConsoleUntil("20 - "));
  ASSERT_TRUE(running.signal(SIGTERM));
  const RunResult stopped = running.finish(30);
  // 128 plus 15, the number of SIGTERM: the usual status of a process ended by that signal.
  EXPECT_EQ(stopped.status, 143) << stopped.err;
  EXPECT_EQ(board.read("m.txt"), manifest);
  EXPECT_EQ(board.read("a.txt"), "Yesterday's announcement\r\n");
  // No file left beside them, temporary or not.
  EXPECT_EQ(filesBelow(board.root()), files);

  // Since the manifest was not replaced, LATE.ZIP is still unknown to it and is announced now. Had
  // the stopped run saved its rows without the announcement, the file would never be announced.
  ASSERT_EQ(board.run(kNightly).status, 0);
  EXPECT_NE(board.read("a.txt").find("  LATE.ZIP"), std::string::npos) << board.read("a.txt");
}

}  // namespace
