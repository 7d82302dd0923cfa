// Lists that would land on the board's own inputs or on each other: the run
// stops before the file is touched, says which file it clashes with, and every
// input keeps its bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/board.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FixtureBoard;
using testing_support::oldDate;

// Writes Dorantek.cfg naming the all-files list, directory list, new-files list,
// summary, header and footer of `names`, the lists in the board's directory.
void nameFiles(FixtureBoard& board, const std::vector<std::string>& names) {
  std::string cfg = "100\r\n10\r\n";
  for (const std::string& name : names) cfg += name + "\r\n";
  board.text("Dorantek.cfg", cfg + ".\r\n.\r\n.\r\n");
}

TEST(OutputClash, AListNamedOrLinkedLikeAnInputStopsWith5BeforeTouchingIt) {
  struct Case {
    const char* what;
    std::vector<std::string> config;  // all-files, dir, new-files, summary, header, footer
    std::function<void(FixtureBoard&)> prepare;
    std::string location;              // the list that is not created
    std::string sameAs;                // what the console says it is
    std::vector<std::string> created;  // the lists created before the stop
  };
  const auto nothing = [](FixtureBoard&) {};
  const Case cases[] = {
      {"summary named like the configuration",
       {"ALL.TXT", "DIR.TXT", "NEW.TXT", "Dorantek.cfg", "HEAD.TXT", "FOOT.TXT"},
       nothing,
       ".\\Dorantek.cfg",
       "the input Dorantek.cfg",
       {"ALL.TXT", "NEW.TXT"}},
      {"directory list named like the area database in other letters",
       {"ALL.TXT", "FILEAREA.BBS", "NEW.TXT", "SUM.TXT", "HEAD.TXT", "FOOT.TXT"},
       nothing,
       ".\\FILEAREA.BBS",
       "the input Filearea.bbs",
       {"ALL.TXT", "NEW.TXT", "SUM.TXT"}},
      {"directory list linked to the area database",
       {"ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", "HEAD.TXT", "FOOT.TXT"},
       [](FixtureBoard& board) {
         // A host that makes no symbolic links (Wine) has hard links, the same file too.
         std::error_code noLinks;
         fs::create_symlink("Filearea.bbs", board.path("DIR.TXT"), noLinks);
         if (noLinks) fs::create_hard_link(board.path("Filearea.bbs"), board.path("DIR.TXT"));
       },
       ".\\DIR.TXT",
       "the input Filearea.bbs",
       {"ALL.TXT", "NEW.TXT", "SUM.TXT"}},
      {"all-files list named like an area's file list",
       {"filearea.1", "DIR.TXT", "NEW.TXT", "SUM.TXT", "HEAD.TXT", "FOOT.TXT"},
       nothing,
       ".\\filearea.1",
       "the input FILEAREA.1",
       {}},
      {"all-files list named like the header",
       {"HEAD.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", "HEAD.TXT", "FOOT.TXT"},
       nothing,
       ".\\HEAD.TXT",
       "the header HEAD.TXT",
       {}},
      {"summary named like a footer that does not exist yet",
       {"ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", "HEAD.TXT", "sum.txt"},
       [](FixtureBoard& board) { fs::remove(board.path("FOOT.TXT")); },
       ".\\SUM.TXT",
       "the footer sum.txt",
       {"ALL.TXT", "NEW.TXT"}},
      {"all-files and new-files lists with one name",
       {"ALL.TXT", "DIR.TXT", "all.txt", "SUM.TXT", "HEAD.TXT", "FOOT.TXT"},
       nothing,
       ".\\all.txt",
       "the list .\\ALL.TXT",
       {"ALL.TXT"}},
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
    EXPECT_TRUE(result.err.ends_with(c.location + " is the same file as " + c.sameAs + ".\n"))
        << result.err;
    for (const auto& [name, bytes] : inputs) EXPECT_EQ(board.read(name), bytes) << name;
    auto expected = before;
    expected.insert(c.created.begin(), c.created.end());
    EXPECT_EQ(testing_support::filesBelow(board.root()), expected);
  }
}

TEST(OutputClash, ListsSentToTheNullDeviceDoNotClash) {
  FixtureBoard board;
  if (testing_support::kPosixHost) {
    fs::create_symlink("/dev/null", board.path("NEW.TXT"));
    fs::create_symlink("/dev/null", board.path("DIR.TXT"));
  } else {
    // Windows has its null device under the name NUL in every folder.
    board.config(
        {"100", "10", "ALL.TXT", "NUL", "NUL", "SUM.TXT", "HEAD.TXT", "FOOT.TXT", ".", ".", "."});
  }
  board.area(1, "General", "FILES\\");
  const auto result = board.run();
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "");
}

}  // namespace
