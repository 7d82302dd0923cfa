// The program's start: banner, configuration messages, --help and --version.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "boardkit.h"
#include "core/version.h"
#include "support/run.h"
#include "support/specialfiles.h"

namespace {

using testing_support::classicConsole;
using testing_support::filesBelow;
using testing_support::runDorantek;
using testing_support::RunOptions;
using testing_support::ScratchDir;

// Checked against the start of the classicConsole text with rfind(kBanner, 0), which looks at
// position 0 only. The hex escape \xE1 ends at the backslash of the line end after it.
const std::string kBanner =
    "DORANTEK - ZOR Allfiles list - v" + std::string(dorantek::kClassicVersion) + "\xE1\n";

TEST(Startup, NoConfigurationGivesMessage4AndTouchesNothing) {
  ScratchDir board;
  const auto result = runDorantek(board.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  ASSERT_EQ(classicConsole(result.err).rfind(kBanner, 0), 0u) << result.err;
  // The first empty line ends the banner. The offset is found in the raw text but also used on the
  // classicConsole text, so both must agree up to that point; the + 2 skips the two line ends.
  const std::size_t blank = result.err.find("\n\n");
  ASSERT_NE(blank, std::string::npos);
  EXPECT_EQ(classicConsole(result.err).substr(blank + 2), "Configuration file missing/corrupt.\n");
  // Title, maker line, terms line, then the empty line.
  EXPECT_EQ(std::count(result.err.begin(), result.err.begin() + static_cast<long>(blank), '\n'), 2);
  EXPECT_TRUE(filesBelow(board.path()).empty());
}

RunOptions withArgs(std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  return options;
}

// Stderr after the banner (the part after the banner's empty line).
std::string afterBanner(const std::string& err) {
  // Without an empty line the whole text comes back, so a comparison with a message fails and
  // shows all that was printed.
  const std::size_t blank = err.find("\n\n");
  return blank == std::string::npos ? err : err.substr(blank + 2);
}

const std::string kMessage5 =
    "Security line in configuration file is invalid.\n"
    "It must be a number between 1 and 32000\n";
// \x22 is the double quote; the escape stops there because neither N nor a blank is a hex digit.
const std::string kMessage6 =
    "\x22Newfiles\x22 line in configuration file is invalid.\n"
    "It must be a number between 1 and 255\n";
// In a directory without area files this message shows that both number lines were accepted, which
// is how the tests recognise a valid configuration.
const std::string kMessage7 = "Error while trying to find Filearea.??? files.\n";

TEST(Startup, BadNumberLinesGiveMessages5And6) {
  const struct {
    std::string config;
    std::string message;
  } cases[] = {
      {" 100\r\n14\r\n", kMessage5},
      {"2147483648\r\n14\r\n", kMessage5},
      {"\r\n14\r\n", kMessage5},
      {"100\r\nx\r\n", kMessage6},
      {"100 level\r\n\r\n", kMessage6},
      // Valid numbers: the run goes on to the area scan.
      {"$20 comment\r\n300\r\n", kMessage7},
      {"-1\r\n256\r\n", kMessage7},
  };
  // Each case gets a fresh directory, so the file check at the end sees only what this run left.
  for (const auto& c : cases) {
    ScratchDir board;
    boardkit::writeFile(board / "Dorantek.cfg", c.config);
    const auto result = runDorantek(board.path());
    EXPECT_EQ(result.status, 1) << c.config;
    EXPECT_EQ(result.out, "") << c.config;
    ASSERT_EQ(classicConsole(result.err).rfind(kBanner, 0), 0u) << result.err;
    EXPECT_EQ(afterBanner(classicConsole(result.err)), c.message) << c.config;
    EXPECT_EQ(filesBelow(board.path()), std::set<std::string>{"Dorantek.cfg"});
  }
}

TEST(Startup, HelpAndVersionGoToStandardOutputAndTouchNothing) {
  ScratchDir board;
  // A complete board: a run would write lists here.
  boardkit::writeFile(
      board / "Dorantek.cfg",
      "10\r\n0\r\nALL.TXT\r\nDIR.TXT\r\nNEW.TXT\r\nSUM.TXT\r\nH\r\nF\r\n.\r\n.\r\n.\r\n");
  boardkit::writeFile(board / "Filearea.bbs", boardkit::areaRecord("Games", "G\\", 1));
  boardkit::writeFile(board / "FILEAREA.1", "");
  // Taken once before the runs and compared after the last one on this board, so a file added by
  // any of them shows up.
  const auto before = filesBelow(board.path());
  for (const std::string arg : {"--help", "-h", "-?", "/?"}) {
    const auto result = runDorantek(board.path(), withArgs({arg}));
    EXPECT_EQ(result.status, 0) << arg;
    EXPECT_EQ(result.out.rfind("Usage: dorantek", 0), 0u) << arg << ": " << result.out;
    EXPECT_EQ(result.err, "") << arg;
  }
  const auto version = runDorantek(board.path(), withArgs({"--version"}));
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "dorantek " + std::string(dorantek::kClassicVersion) + " (package " +
                             std::string(dorantek::kPackageVersion) + ")\n");
  EXPECT_EQ(version.err, "");
  // Help wins wherever it stands; other arguments are ignored.
  EXPECT_EQ(runDorantek(board.path(), withArgs({"extra", "--help"})).status, 0);
  EXPECT_EQ(filesBelow(board.path()), before);

  // With no configuration here, reaching the missing-file message proves that the unknown
  // arguments neither stopped the run nor replaced the configuration.
  ScratchDir empty;
  const auto ignored = runDorantek(empty.path(), withArgs({"bogus", "ALLFILES.TXT"}));
  EXPECT_EQ(ignored.status, 1);
  EXPECT_EQ(afterBanner(classicConsole(ignored.err)), "Configuration file missing/corrupt.\n");
  EXPECT_TRUE(filesBelow(empty.path()).empty());
}

TEST(Startup, AConfigurationWithLfLineEndsReadsLineByLine) {
  ScratchDir board;
  // The configuration says OUT while the directory made below is out, so the run must also find it
  // in another letter case.
  boardkit::writeFile(board / "dorantek.cfg",
                      "10 level\n0\nall.txt\ndir.txt\nnew.txt\nsum.txt\nH.TXT\nF.TXT\n"
                      "OUT\nOUT\nOUT\n");
  boardkit::writeFile(board / "H.TXT", "head\n");
  boardkit::writeFile(board / "F.TXT", "foot\n");
  // An empty area file is enough for a successful run with no areas: the all, directory and
  // summary lists are written, the new-files list is not.
  boardkit::writeFile(board / "Filearea.bbs", "");
  std::filesystem::create_directories(board / "out");
  const auto result = runDorantek(board.path());
  EXPECT_EQ(result.status, 0) << result.err << result.out;
  // The header was stored with a bare LF and must come out with CR LF.
  EXPECT_EQ(testing_support::readFile(board / "out/all.txt").rfind("head\r\n", 0), 0u);
  EXPECT_TRUE(testing_support::fileExists(board / "out/sum.txt"));
  EXPECT_TRUE(testing_support::fileExists(board / "out/dir.txt"));
  EXPECT_FALSE(testing_support::fileExists(board / "out/new.txt"));
}

TEST(Startup, AnyConfigurationContentEndsInAMessageNeverACrash) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(1992);
  const auto randomBytes = [&](std::size_t n) {
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(random() & 0xFF);
    return out;
  };
  // The cases are built in order and share one generator, so a randomBytes call put in front
  // changes the bytes of those after it. The NUL cases pass a length because a plain C string
  // would end at the NUL.
  const struct {
    std::string label;
    std::string config;
  } cases[] = {
      {"random bytes", randomBytes(4096)},
      {"random bytes again", randomBytes(300)},
      {"no line end", "100 14 ALLFILES.TXT DIRLIST.TXT"},
      {"a line of a megabyte", std::string(1 << 20, '7')},
      {"a megabyte of letters", std::string(1 << 20, 'x') + "\r\n14\r\n"},
      {"a NUL byte", std::string("1\0\r\n14\r\n", 7)},
      {"a NUL byte on line 2", std::string("1\r\n1\0\r\n", 7)},
      {"two lines", "100\r\n14\r\n"},
      {"only Ctrl-Z", "\x1A"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    ScratchDir board;
    boardkit::writeFile(board / "Dorantek.cfg", c.config);
    const auto result = runDorantek(board.path());
    EXPECT_EQ(result.status, 1) << c.label;
    const std::string message = afterBanner(classicConsole(result.err));
    // Which message random bytes lead to is left open, but the text must equal one of the three
    // exactly. No area files exist here, so even accepted numbers end in message 7.
    EXPECT_TRUE(message == kMessage5 || message == kMessage6 || message == kMessage7)
        << c.label << ": " << message;
  }

  // A directory in place of the file: message 4.
  ScratchDir board;
  // The name exists but cannot be read as a file, and the outcome is the same as for a missing
  // one.
  std::filesystem::create_directories(board / "Dorantek.cfg");
  const auto directory = runDorantek(board.path());
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(afterBanner(classicConsole(directory.err)), "Configuration file missing/corrupt.\n");
}

TEST(Startup, LongDirectoriesAndNamesAreJoinedWhole) {
  ScratchDir board;
  // The directory has 30 characters and the name 26 + 4 = 30, so with the separator the joined
  // path has 30 + 1 + 30 = 61.
  const std::string dir30(30, 'D');
  const std::string name30 = std::string(26, 'A') + ".TXT";
  const std::string header = std::string(16, 'H') + ".TXT";  // longer than 12
  boardkit::writeFile(board / "Dorantek.cfg", "10\r\n0\r\n" + name30 +
                                                  "\r\nDIR.TXT\r\nNEW.TXT\r\n" + "SUM.TXT\r\n" +
                                                  header + "\r\n" + header + "\r\n" + dir30 +
                                                  "\r\n" + dir30 + "\r\n" + dir30 + "\r\n");
  boardkit::writeFile(board / header, "head\r\n");
  boardkit::writeFile(board / "Filearea.bbs", "");
  std::filesystem::create_directories(board / dir30);
  const auto result = runDorantek(board.path());
  EXPECT_EQ(result.status, 0) << result.err << result.out;
  EXPECT_EQ((dir30 + "\\" + name30).size(), 61u);
  // The exact set catches a shortened name, which would appear as a different file.
  EXPECT_EQ(filesBelow(board.path()),
            (std::set<std::string>{"Dorantek.cfg", "Filearea.bbs", header, dir30 + "/" + name30,
                                   dir30 + "/DIR.TXT", dir30 + "/SUM.TXT"}));
}

}  // namespace
