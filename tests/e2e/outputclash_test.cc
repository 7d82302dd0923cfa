// Lists that would land on the board's own inputs or on each other: the run
// stops before the file is touched, says which file it clashes with, and every
// input keeps its bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/board.h"

namespace {

namespace fs = std::filesystem;
using testing_support::classicConsole;
using testing_support::FixtureBoard;
using testing_support::oldDate;

// Writes Dorantek.cfg naming the all-files list, directory list, new-files list,
// summary, header and footer of `names`, the lists in the board's directory.
void nameFiles(FixtureBoard& board, const std::vector<std::string>& names) {
  std::string cfg = "100\r\n10\r\n";
  for (const std::string& name : names) cfg += name + "\r\n";
  board.text("Dorantek.cfg", cfg + ".\r\n.\r\n.\r\n");
}

// A link named `link` to the board's file `target`: a symbolic one, or on a host
// that makes none (Wine) a hard one, which is the same file too.
void linkTo(FixtureBoard& board, const std::string& target, const std::string& link) {
  std::error_code noLinks;
  fs::create_symlink(target, board.path(link), noLinks);
  if (noLinks) fs::create_hard_link(board.path(target), board.path(link));
}

TEST(OutputClash, AListNamedOrLinkedLikeAnInputStopsWith5BeforeTouchingIt) {
  struct Case {
    const char* what;
    std::vector<std::string> config;  // all-files, dir, new-files, summary, header, footer
    std::function<void(FixtureBoard&)> prepare;
    std::string location;  // the list that is not created
    std::string sameAs;    // what the console says it is
  };
  const auto nothing = [](FixtureBoard&) {};
  const Case cases[] = {
      {"summary named like the configuration",
       {"ALL.TXT", "DIR.TXT", "NEW.TXT", "Dorantek.cfg", "HEAD.TXT", "FOOT.TXT"},
       nothing,
       ".\\Dorantek.cfg",
       "the input Dorantek.cfg"},
      {"directory list named like the area database in other letters",
       {"ALL.TXT", "FILEAREA.BBS", "NEW.TXT", "SUM.TXT", "HEAD.TXT", "FOOT.TXT"},
       nothing,
       ".\\FILEAREA.BBS",
       "the input Filearea.bbs"},
      {"directory list linked to the area database",
       {"ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", "HEAD.TXT", "FOOT.TXT"},
       [](FixtureBoard& board) { linkTo(board, "Filearea.bbs", "DIR.TXT"); },
       ".\\DIR.TXT",
       "the input Filearea.bbs"},
      {"all-files list named like an area's file list",
       {"filearea.1", "DIR.TXT", "NEW.TXT", "SUM.TXT", "HEAD.TXT", "FOOT.TXT"},
       nothing,
       ".\\filearea.1",
       "the input FILEAREA.1"},
      {"all-files list named like the header",
       {"HEAD.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", "HEAD.TXT", "FOOT.TXT"},
       nothing,
       ".\\HEAD.TXT",
       "the header HEAD.TXT"},
      {"summary named like a footer that does not exist yet",
       {"ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", "HEAD.TXT", "sum.txt"},
       [](FixtureBoard& board) { fs::remove(board.path("FOOT.TXT")); },
       ".\\SUM.TXT",
       "the footer sum.txt"},
      {"all-files and new-files lists with one name",
       {"ALL.TXT", "DIR.TXT", "all.txt", "SUM.TXT", "HEAD.TXT", "FOOT.TXT"},
       nothing,
       ".\\all.txt",
       "the list .\\ALL.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureBoard board;
    nameFiles(board, c.config);
    board.area(1, "General", "FILES\\");
    board.entry(1, "GAME.ZIP", "A game");
    board.file("FILES/GAME.ZIP", 2048, oldDate());
    c.prepare(board);
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const char* name :
         {"Dorantek.cfg", "Filearea.bbs", "FILEAREA.1", "HEAD.TXT", "FOOT.TXT"}) {
      if (fs::exists(board.path(name))) inputs.emplace_back(name, board.read(name));
    }
    const auto before = testing_support::filesBelow(board.root());

    const auto result = board.run();
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.out, "Runtime error 005 at create " + c.location + ".\n");
    EXPECT_TRUE(classicConsole(result.err)
                    .ends_with(c.location + " is the same file as " + c.sameAs + ".\n"))
        << result.err;
    for (const auto& [name, bytes] : inputs) EXPECT_EQ(board.read(name), bytes) << name;
    // Not even the lists created before the clash was found are left.
    EXPECT_EQ(testing_support::filesBelow(board.root()), before);
  }
}

// Every file below the board's directory with its bytes.
std::map<std::string, std::string> snapshot(const FixtureBoard& board) {
  std::map<std::string, std::string> files;
  for (const std::string& name : testing_support::filesBelow(board.root())) {
    files[name] = board.read(name);
  }
  return files;
}

// Every name below the board's directory, directories and links included, but
// the board's lock file.
std::set<std::string> entriesBelow(const FixtureBoard& board) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(board.root())) {
    if (entry.path().filename() == testing_support::kBoardLock) continue;
    names.insert(fs::relative(entry.path(), board.root()).string());
  }
  return names;
}

// A further output that would write over an input, a list or another output's
// file stops the run before anything is created, the lists included: the disk
// is left exactly as it was.
TEST(OutputClash, AFurtherOutputOnAnInputAListOrAnotherOutputChangesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> config;             // as nameFiles; empty: the board's own
    std::function<bool(FixtureBoard&)> prepare;  // false: cannot be arranged here
    bool listsMade;                              // a run without options made the lists before
    std::vector<std::string> args;
    std::string file;    // the file the console line names
    std::string sameAs;  // what it says that file is
    std::string output;  // the output the error line names
  };
  const auto nothing = [](FixtureBoard&) { return true; };
  const Case cases[] = {
      {"page named like the configuration",
       {},
       nothing,
       true,
       {"--html", "Dorantek.cfg"},
       "Dorantek.cfg",
       "the input Dorantek.cfg",
       "Dorantek.cfg"},
      {"report named like an area's file list",
       {},
       nothing,
       true,
       {"--report", "FILEAREA.1"},
       "FILEAREA.1",
       "the input FILEAREA.1",
       "FILEAREA.1"},
      {"report linked to the header",
       {},
       [](FixtureBoard& board) {
         linkTo(board, "HEAD.TXT", "health.txt");
         return true;
       },
       true,
       {"--report", "health.txt"},
       "health.txt",
       "the header HEAD.TXT",
       "health.txt"},
      {"catalogue named like the all-files list",
       {},
       nothing,
       true,
       {"--json", "ALL.TXT"},
       "ALL.TXT",
       "the list .\\ALL.TXT",
       "ALL.TXT"},
      {"feed named like a summary that does not exist yet",
       {},
       nothing,
       false,
       {"--atom", "SUM.TXT"},
       "SUM.TXT",
       "the list .\\SUM.TXT",
       "SUM.TXT"},
      {"UTF-8 lists in the lists' own directory",
       {},
       nothing,
       true,
       {"--utf8", "."},
       "./ALL.TXT",
       "the list .\\ALL.TXT",
       "./ALL.TXT"},
      {"UTF-8 lists in a directory linked to the lists' own",
       {},
       [](FixtureBoard& board) {
         std::error_code noLinks;  // Wine makes no directory links
         fs::create_directory_symlink(".", board.path("same"), noLinks);
         return !noLinks;
       },
       true,
       {"--utf8", "same"},
       "same/ALL.TXT",
       "the list .\\ALL.TXT",
       "same/ALL.TXT"},
      {"archive of the new-files list named like the header",
       {"ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", "NEW.ZIP", "FOOT.TXT"},
       [](FixtureBoard& board) {
         board.text("NEW.ZIP", "Header line\r\n");
         return true;
       },
       true,
       {"--zip"},
       ".\\NEW.ZIP",
       "the header NEW.ZIP",
       ".\\NEW.ZIP"},
      {"archive of the all-files list named like the summary",
       {"ALL.TXT", "DIR.TXT", "NEW.TXT", "ALL.ZIP", "HEAD.TXT", "FOOT.TXT"},
       nothing,
       true,
       {"--zip"},
       ".\\ALL.ZIP",
       "the list .\\ALL.ZIP",
       ".\\ALL.ZIP"},
      {"catalogue and feed with one name",
       {},
       nothing,
       true,
       {"--json", "out.json", "--atom", "out.json"},
       "out.json",
       "the output out.json",
       "out.json"},
      // The page is checked before the catalogue, whatever the order of the
      // options; a link that leads nowhere is the file it names.
      {"catalogue linked to where the page is to be",
       {},
       [](FixtureBoard& board) {
         std::error_code noLinks;  // Wine makes no links of its own
         fs::create_symlink("page.html", board.path("zz.json"), noLinks);
         return !noLinks;
       },
       true,
       {"--json", "zz.json", "--html", "page.html"},
       "zz.json",
       "the output page.html",
       "zz.json"},
      {"catalogue linked to a list not made yet",
       {},
       [](FixtureBoard& board) {
         std::error_code noLinks;
         fs::create_symlink("SUM.TXT", board.path("cat.json"), noLinks);
         return !noLinks;
       },
       false,
       {"--json", "cat.json"},
       "cat.json",
       "the list .\\SUM.TXT",
       "cat.json"},
      {"report and a UTF-8 list in a directory not made yet",
       {},
       nothing,
       true,
       {"--report", "u8/SUM.TXT", "--utf8", "u8"},
       "u8/SUM.TXT",
       "the report u8/SUM.TXT",
       "u8/SUM.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureBoard board;
    if (!c.config.empty()) nameFiles(board, c.config);
    board.area(1, "General", "FILES\\");
    board.entry(1, "GAME.ZIP", "A game");
    board.file("FILES/GAME.ZIP", 2048, oldDate());
    if (!c.prepare(board)) {
      std::cout << "[ SKIPPED  ] " << c.what << ": cannot be arranged on this host\n";
      continue;
    }
    if (c.listsMade) {
      ASSERT_EQ(board.run().status, 0);
    }
    const auto before = snapshot(board);

    testing_support::RunOptions options;
    options.args = c.args;
    const auto result = board.run(options);
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.out, "Runtime error 005 at create " + c.output + ".\n");
    EXPECT_TRUE(
        classicConsole(result.err).ends_with(c.file + " is the same file as " + c.sameAs + ".\n"))
        << result.err;
    EXPECT_EQ(snapshot(board), before);
    EXPECT_FALSE(fs::exists(board.path("u8")));
  }
}

// The further outputs' names are host paths, the inputs and lists are found
// without regard to case: a name that matches an existing file of its directory
// in other letters is that file. A directory is no output file, and the UTF-8
// lists' directory is no place for another output's file. Each stops the run
// before anything is created or changed, a missing directory with error 3 as
// for the lists, the rest with 5 and a line that says what the file is.
TEST(OutputClash, OutputsInOtherLettersOnDirectoriesOrInMissingOnesChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(FixtureBoard&)> prepare;
    bool listsMade;  // a run without options made the lists before
    std::vector<std::string> args;
    int status;
    std::string output;  // the output the error line names
    std::string said;    // the console's last line; empty: not checked
  };
  const auto nothing = [](FixtureBoard&) {};
  const auto out = [](FixtureBoard& board) { fs::create_directory(board.path("out")); };
  const auto outU = [](FixtureBoard& board) { fs::create_directories(board.path("out/u")); };
  const Case cases[] = {
      {"catalogue named like the area database in other letters",
       [](FixtureBoard& board) {
         fs::rename(board.path("Filearea.bbs"), board.path("FILEAREA.BBS"));
       },
       true,
       {"--json", "Filearea.bbs"},
       5,
       "Filearea.bbs",
       "Filearea.bbs is the same file as the input Filearea.bbs."},
      {"page named like the header in other letters",
       nothing,
       true,
       {"--html", "head.txt"},
       5,
       "head.txt",
       "head.txt is the same file as the header HEAD.TXT."},
      {"report named like the configuration in other letters",
       nothing,
       true,
       {"--report", "DORANTEK.CFG"},
       5,
       "DORANTEK.CFG",
       "DORANTEK.CFG is the same file as the input Dorantek.cfg."},
      {"catalogue named like an existing all-files list in other letters",
       nothing,
       true,
       {"--json", "all.txt"},
       5,
       "all.txt",
       "all.txt is the same file as the list .\\ALL.TXT."},
      {"catalogue named like an all-files list not made yet in other letters",
       nothing,
       false,
       {"--json", "all.txt"},
       5,
       "all.txt",
       "all.txt is the same file as the list .\\ALL.TXT."},
      {"report named like the UTF-8 lists' directory not made yet",
       out,
       true,
       {"--utf8", "out/u", "--report", "out/u"},
       5,
       "out/u",
       "out/u is the same file as the directory of the UTF-8 lists out/u."},
      {"report named like the UTF-8 lists' existing directory",
       outU,
       true,
       {"--utf8", "out/u", "--report", "out/u"},
       5,
       "out/u",
       "out/u is the same file as the directory of the UTF-8 lists out/u."},
      {"report named in other letters like a UTF-8 list of a run before",
       [](FixtureBoard& board) {
         fs::create_directories(board.path("out/u"));
         board.text("out/u/ALL.TXT", "Header line\r\n");
       },
       true,
       {"--report", "out/u/all.txt", "--utf8", "out/u"},
       5,
       "out/u/ALL.TXT",
       "out/u/ALL.TXT is the same file as the report out/u/all.txt."},
      {"UTF-8 lists in a directory named like the all-files list",
       nothing,
       true,
       {"--utf8", "ALL.TXT"},
       5,
       "ALL.TXT",
       "ALL.TXT is the same file as the list .\\ALL.TXT."},
      {"UTF-8 lists in a directory that is a file",
       [](FixtureBoard& board) { board.text("plain", "text\r\n"); },
       true,
       {"--utf8", "plain"},
       5,
       "plain",
       "plain is a file, not a directory."},
      {"catalogue named like an existing directory",
       [](FixtureBoard& board) { fs::create_directory(board.path("sub")); },
       true,
       {"--json", "sub"},
       5,
       "sub",
       "sub is a directory."},
      {"page named like the current directory",
       nothing,
       true,
       {"--html", "."},
       5,
       ".",
       ". is a directory."},
      {"feed named like an existing directory in other letters",
       [](FixtureBoard& board) { fs::create_directory(board.path("Feeds")); },
       true,
       {"--atom", "feeds"},
       5,
       "feeds",
       "feeds is a directory."},
      {"catalogue in a missing directory",
       nothing,
       true,
       {"--json", "missing/c.json"},
       3,
       "missing/c.json",
       ""},
      {"page in a missing directory",
       nothing,
       true,
       {"--html", "missing/p.html"},
       3,
       "missing/p.html",
       ""},
      {"feed in a missing directory",
       nothing,
       true,
       {"--atom", "missing/a.xml"},
       3,
       "missing/a.xml",
       ""},
      {"report in a missing directory",
       nothing,
       true,
       {"--report", "missing/r.txt"},
       3,
       "missing/r.txt",
       ""},
      {"UTF-8 lists in a directory whose parent is missing",
       nothing,
       true,
       {"--utf8", "missing/u"},
       3,
       "missing/u",
       ""},
      {"report in the UTF-8 lists' directory not made yet",
       out,
       true,
       {"--report", "out/u/r.txt", "--utf8", "out/u"},
       3,
       "out/u/r.txt",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureBoard board;
    board.area(1, "General", "FILES\\");
    board.entry(1, "GAME.ZIP", "A game");
    board.file("FILES/GAME.ZIP", 2048, oldDate());
    c.prepare(board);
    if (c.listsMade) {
      ASSERT_EQ(board.run().status, 0);
    }
    const auto before = snapshot(board);
    const auto directoriesBefore = entriesBelow(board);

    testing_support::RunOptions options;
    options.args = c.args;
    const auto result = board.run(options);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out,
              "Runtime error 00" + std::to_string(c.status) + " at create " + c.output + ".\n");
    if (!c.said.empty()) {
      EXPECT_TRUE(classicConsole(result.err).ends_with(c.said + "\n")) << result.err;
    }
    EXPECT_EQ(snapshot(board), before);
    EXPECT_EQ(entriesBelow(board), directoriesBefore);
  }
}

// The standard output and the null device are no files to overwrite, however
// many outputs go to the device.
TEST(OutputClash, FurtherOutputsToTheStandardOutputOrTheNullDeviceDoNotClash) {
  const std::string null = "/dev/null";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--report", "-", "--json", "catalogue.json"},
        std::vector<std::string>{"--report", null, "--json", "catalogue.json"},
        std::vector<std::string>{"--report", null, "--atom", null, "--json", "catalogue.json"}}) {
    SCOPED_TRACE(args[1]);
    FixtureBoard board;
    board.area(1, "General", "FILES\\");
    testing_support::RunOptions options;
    options.args = args;
    const auto result = board.run(options);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(fs::exists(board.path("catalogue.json")));
  }
}

// Names the lists with the all-files list `allFiles`, and the new-files and
// directory lists on the null device: links to it named NEW.TXT and DIR.TXT, or
// on Windows its name NUL, which it has in every folder.
void listsOnTheNullDevice(FixtureBoard& board, const std::string& allFiles) {
  const bool posix = testing_support::kPosixHost;
  board.config({"100", "10", allFiles, posix ? "DIR.TXT" : "NUL", posix ? "NEW.TXT" : "NUL",
                "SUM.TXT", "HEAD.TXT", "FOOT.TXT", ".", ".", "."});
  if (posix) {
    fs::create_symlink("/dev/null", board.path("NEW.TXT"));
    fs::create_symlink("/dev/null", board.path("DIR.TXT"));
  }
  board.area(1, "General", "FILES\\");
}

// A NUL byte ends a list's path, as it ended a DOS program's: the list is
// written there, and its archive is named from that path, never onto the list.
TEST(OutputClash, ANulByteEndsAListsPathForTheListAndItsArchive) {
  FixtureBoard board;
  board.config({"100", "10", std::string("ALLF\0ILES.TXT", 13), "DIR.TXT", "NEW.TXT", "SUM.TXT",
                "HEAD.TXT", "FOOT.TXT", ".", ".", "."});
  board.area(1, "General", "FILES\\");
  board.entry(1, "GAME.ZIP", "A game");
  board.file("FILES/GAME.ZIP", 2048, oldDate());
  testing_support::RunOptions options;
  options.args = {"--zip"};
  const auto result = board.run(options);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(board.read("ALLF").starts_with("Header line\r\n")) << board.read("ALLF").substr(0, 8);
  const std::string archive = board.read("ALLF.ZIP");
  EXPECT_TRUE(archive.starts_with("PK\x03\x04")) << archive.substr(0, 8);
  EXPECT_NE(archive.find("ALLF"), std::string::npos);
  EXPECT_EQ(archive.find("ILES"), std::string::npos);
}

TEST(OutputClash, ListsSentToTheNullDeviceDoNotClash) {
  FixtureBoard board;
  listsOnTheNullDevice(board, "ALL.TXT");
  const auto result = board.run();
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "");
}

// Lists sent to the null device, and a list named as its own archive, are not
// zipped, each with a line that says so; the other lists are, and no archive is
// begun for those that are not.
TEST(OutputClash, ListsThatCannotBeZippedAreSaidSo) {
  FixtureBoard board;
  listsOnTheNullDevice(board, "ALL.ZIP");
  testing_support::RunOptions options;
  options.args = {"--zip"};
  const auto result = board.run(options);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // Each is a warning (on Windows the two lists on NUL are one), and the
  // closing line counts them.
  std::vector<std::string> warnings = {
      "dorantek: not zipped: .\\ALL.ZIP is named as its own archive."};
  for (const char* list : testing_support::kPosixHost
                              ? std::vector<const char*>{"NEW.TXT", "DIR.TXT"}
                              : std::vector<const char*>{"NUL"}) {
    warnings.push_back("dorantek: not zipped: .\\" + std::string(list) +
                       " is not an ordinary file.");
  }
  std::vector<std::string> lines = testing_support::diagnosticLines(result.err);
  ASSERT_EQ(lines.size(), warnings.size() + 1) << result.err;
  EXPECT_TRUE(lines.back().ends_with("; " + std::to_string(warnings.size()) + " warnings."))
      << lines.back();
  lines.pop_back();
  EXPECT_EQ(lines, warnings);
  EXPECT_TRUE(fs::exists(board.path("SUM.ZIP")));
  for (const char* name : {"NEW.ZIP", "DIR.ZIP", "NUL.ZIP"}) {
    EXPECT_FALSE(fs::exists(board.path(name))) << name;
  }
  EXPECT_EQ(testing_support::pendingListsBelow(board.root()), std::vector<std::string>{});
}

}  // namespace
