// The command line: options that are not known or lack their value, and the
// outputs that go to the standard output ("-").
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "boardkit.h"
#include "core/version.h"
#include "support/descriptions.h"
#include "support/run.h"

namespace {

using testing_support::fileExists;
using testing_support::filesBelow;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScratchDir;

// A complete board with a new file, so that every output has something to hold.
const std::string kBoard = testing_support::listsInLists(7) + R"(area|1|General|FILES\|10
file|A.ZIP|1000|1992-03-03 10:15|First
file|NEW.ZIP|2000|-0d|Second
)";

class Board {
 public:
  Board() { boardkit::buildBoard(kBoard, dir_.path(), std::time(nullptr)); }
  RunResult run(std::vector<std::string> args, std::string outputTo = {}) const {
    RunOptions options;
    options.args = std::move(args);
    options.outputTo = std::move(outputTo);
    return testing_support::runDorantek(dir_.path(), options);
  }
  std::set<std::string> files() const { return filesBelow(dir_.path()); }
  const ScratchDir& dir() const { return dir_; }

 private:
  ScratchDir dir_;
};

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) out += (out.empty() ? "" : " ") + arg;
  return out;
}

// A bad command line stops the run before it reads or creates anything: no
// banner, no list, one line that says what is wrong and one that points to the
// help, exit status 1. Options are read from left to right; the first fault
// is the one told.
TEST(Options, ABadCommandLineStopsBeforeAnythingIsTouched) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--htm", "x.html"}, "unknown option \"--htm\"."},
      // No control byte reaches the console: a log stays readable.
      {{"--x\x1b[2J"}, "unknown option \"--x?[2J\"."},
      {{"--utf-8", "DIR"}, "unknown option \"--utf-8\"."},
      {{"-v"}, "unknown option \"-v\"."},
      {{"ALLFILES.TXT", "--bogus=1", "--help"}, "unknown option \"--bogus=1\"."},
      {{"--json"}, "option \"--json\" needs a value."},
      {{"--report="}, "option \"--report\" needs a value."},
      {{"--html", "--zip"}, "option \"--html\" needs a value."},
      {{"-j"}, "option \"-j\" needs a value."},
      {{"--jobs", "0"}, "option \"--jobs\" needs a number of threads from 1 to 1024, not \"0\"."},
      {{"--zip=yes"}, "option \"--zip\" takes no value."},
      {{"--download-url", "C:\\FILES"},
       "option \"--download-url\" needs DOSPREFIX=URL: no \"=\" between the DOS prefix and the "
       "URL in \"C:\\FILES\"."},
      {{"--html", "x.html", "--download-url=C:\\*=http://x/"},
       "option \"--download-url\" needs DOSPREFIX=URL: wildcards in the DOS prefix \"C:\\*\"."},
      {{"--download-url", "C:\\=http://a/", "--download-url", "c:/=http://b/"},
       "option \"--download-url\" needs DOSPREFIX=URL: the DOS prefix \"c:/\" is mapped twice."},
      {{"--download-url"}, "option \"--download-url\" needs a value."},
      {{"--json", "-", "--report", "-"},
       "options \"--json\" and \"--report\" cannot both write to the standard output (\"-\")."},
      {{"--html=-", "--atom", "-"},
       "options \"--html\" and \"--atom\" cannot both write to the standard output (\"-\")."},
      // Given twice, an output would keep only its last value.
      {{"--html", "a.html", "--html", "b.html"},
       "option \"--html\" is given twice: \"a.html\" and \"b.html\"."},
      {{"--json", "-", "--json", "x.json"},
       "option \"--json\" is given twice: \"-\" and \"x.json\"."},
      {{"--site=web", "--zip", "--site", "web"},
       "option \"--site\" is given twice: \"web\" and \"web\"."},
      {{"-j", "2", "stray", "-j4"}, "option \"-j\" is given twice: \"2\" and \"4\"."},
      // A link goes only to the web.
      {{"--html", "x.html", "--download-url", "C:\\=javascript:alert(1)//"},
       "option \"--download-url\" needs DOSPREFIX=URL: the URL \"javascript:alert(1)//\" is not an "
       "absolute http: or https: URL."},
      {{"--atom", "feed.xml", "--base-url", "bbs.example/files/"},
       "option \"--base-url\" needs an absolute http: or https: URL, not \"bbs.example/files/\"."},
  };
  Board board;
  const auto before = board.files();
  for (const auto& c : cases) {
    const RunResult result = board.run(c.args);
    EXPECT_EQ(result.status, 1) << joined(c.args);
    EXPECT_EQ(result.out, "") << joined(c.args);
    EXPECT_EQ(result.err, "dorantek: " + c.line + "\nTry 'dorantek --help'.\n") << joined(c.args);
    EXPECT_EQ(board.files(), before) << joined(c.args);
  }
}

// Every spelling of the known options still runs, among arguments that do not
// begin with "-". Those are ignored, as they always were, but each is told in a
// warning right after the banner, and the closing line counts the warnings.
TEST(Options, KnownSpellingsRunAndOtherArgumentsAreIgnoredWithAWarning) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> ignored;  // as the warnings show them
  } cases[] = {
      {{"stray", "/v", "-j", "2"}, {"stray", "/v"}},
      {{"\x1b[2Jx\r"}, {"?[2Jx?"}},
      {{"-j2"}, {}},
      {{"--jobs=3", "x"}, {"x"}},
      {{"html=/srv/x.html", "--zip", "--zip", "", "--report", "-"}, {"html=/srv/x.html", ""}},
  };
  for (const auto& c : cases) {
    Board board;
    const RunResult result = board.run(c.args);
    EXPECT_EQ(result.status, 0) << joined(c.args) << "\n" << result.err;
    EXPECT_TRUE(fileExists(board.dir() / "LISTS/ALLFILES.TXT")) << joined(c.args);
    EXPECT_FALSE(fileExists(board.dir() / "html=")) << joined(c.args);
    std::string warnings;
    for (const std::string& arg : c.ignored) {
      warnings += "dorantek: ignoring argument \"" + arg + "\".\n";
    }
    const std::size_t bannerEnd = result.err.find("\n\n");
    ASSERT_NE(bannerEnd, std::string::npos) << result.err;
    EXPECT_EQ(result.err.substr(bannerEnd + 2, warnings.size() + 10), warnings + "Filearea: ")
        << joined(c.args) << "\n"
        << result.err;
    const std::vector<std::string> lines = testing_support::diagnosticLines(result.err);
    ASSERT_EQ(lines.size(), c.ignored.size() + 1) << result.err;
    const std::string count = c.ignored.empty()       ? ""
                              : c.ignored.size() == 1 ? "; 1 warning"
                                                      : "; 2 warnings";
    EXPECT_TRUE(lines.back().starts_with("dorantek: 1 area listed, ")) << lines.back();
    // The lists' directory as the host spells it, then the count.
    EXPECT_TRUE(
        lines.back().ends_with((testing_support::kPosixHost ? "/LISTS" : "\\LISTS") + count + "."))
        << lines.back();
    EXPECT_EQ(lines.back().find("warning") != std::string::npos, !c.ignored.empty())
        << lines.back();
  }
}

// Help and version touch nothing and warn of nothing, whatever else is given.
TEST(Options, HelpAndVersionIgnoreOtherArgumentsSilently) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"stray", "--help"}, {"x", "--version", "y"}}) {
    Board board;
    const auto before = board.files();
    const RunResult result = board.run(args);
    EXPECT_EQ(result.status, 0) << joined(args);
    EXPECT_EQ(result.err, "") << joined(args);
    EXPECT_FALSE(result.out.empty()) << joined(args);
    EXPECT_EQ(board.files(), before) << joined(args);
  }
}

// Each single-file output on "-" writes its whole document to the standard
// output, and nothing else there; no file named "-" (or its temporary file)
// appears.
TEST(Options, EachOutputOnADashWritesItsDocumentToTheStandardOutput) {
  const struct {
    std::vector<std::string> args;
    std::string begins;
    std::string ends;
  } cases[] = {
      {{"--html", "-"}, "<!DOCTYPE html>\n", "</html>\n"},
      {{"--json=-"},
       "{\n  \"generator\": \"dorantek " + std::string(dorantek::kClassicVersion) + "\"",
       "}\n"},
      {{"--atom", "-", "--base-url", "https://bbs.example/"}, "<?xml version=\"1.0\"", "</feed>\n"},
      {{"--report", "-"}, "dorantek health report, ", "  not listed: 0, 0 bytes\n"},
  };
  for (const auto& c : cases) {
    Board board;
    const RunResult result = board.run(c.args);
    ASSERT_EQ(result.status, 0) << joined(c.args) << "\n" << result.err << result.out;
    EXPECT_TRUE(result.out.starts_with(c.begins)) << joined(c.args) << "\n" << result.out;
    EXPECT_TRUE(result.out.ends_with(c.ends)) << joined(c.args) << "\n" << result.out;
    for (const char* name : {"-", "-.tmp", "-.body.tmp"}) {
      EXPECT_FALSE(fileExists(board.dir() / name)) << joined(c.args) << ": " << name;
    }
    EXPECT_TRUE(fileExists(board.dir() / "LISTS/ALLFILES.TXT")) << joined(c.args);
  }

  // The page's summary, known only at the end, stands in its place.
  Board board;
  const std::string page = board.run({"--html", "-"}).out;
  const std::size_t summary = page.find("<table class=\"summary\">");
  ASSERT_NE(summary, std::string::npos) << page;
  EXPECT_LT(summary, page.find("<section class=\"area\""));
  EXPECT_NE(page.find(">General</a></td><td class=\"num\">2</td>"), std::string::npos) << page;
  // The feed names no file of its own; it links to the page by the address.
  const std::string feed =
      board.run({"--atom", "-", "--base-url", "https://bbs.example/", "--html", "page.html"}).out;
  EXPECT_EQ(feed.find("rel=\"self\""), std::string::npos) << feed;
  EXPECT_NE(feed.find("href=\"https://bbs.example/page.html\""), std::string::npos) << feed;
}

// With an output on the standard output, the line of a stop goes to the
// console, and the standard output holds nothing: the exit status tells.
TEST(Options, AStopWithAnOutputOnADashTellsItOnTheConsole) {
  Board board;
  const RunResult result = board.run({"--json", "-", "--html", "NO/SUCH/page.html"});
  EXPECT_TRUE(result.status == 2 || result.status == 3) << result.status << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("Runtime error 00" + std::to_string(result.status) +
                            " at create NO/SUCH/page.html.\n"),
            std::string::npos)
      << result.err;
}

// A standard output that cannot take the document stops the run with error 101,
// as a file that cannot be written does.
TEST(Options, AStandardOutputThatCannotBeWrittenStopsWithError101) {
  if (!testing_support::kPosixHost) GTEST_SKIP() << "needs /dev/full";
  for (const char* option : {"--report", "--json", "--html", "--atom"}) {
    Board board;
    const RunResult result = board.run({option, "-"}, "/dev/full");
    EXPECT_EQ(result.status, 101) << option << "\n" << result.err;
    EXPECT_NE(result.err.find("Runtime error 101 at write -.\n"), std::string::npos)
        << option << "\n"
        << result.err;
  }
}

}  // namespace
