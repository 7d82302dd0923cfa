// The program's own console lines ("dorantek: ..."): after the classic line of
// each stop, the failure on the host's terms; a warning per unmapped drive
// letter; the closing line of a completed run. The classic text stays as it was.
// POSIX only: the expected reasons are the C library's words and the host paths
// are POSIX paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/tools.h"

#ifndef DORANTEK_SOURCE_DIR
#error "DORANTEK_SOURCE_DIR must name the source tree"
#endif

namespace {

using testing_support::classicConsole;
using testing_support::diagnosticLines;
using testing_support::FixtureBoard;
using testing_support::oldDate;
using testing_support::RunOptions;
using testing_support::ScratchDir;

// `pattern` with "{dir}" as the board's host directory (as the binary's current
// directory names it), "{name}" as its last component and "{ENOENT}",
// "{EISDIR}", "{ENOSPC}" as the C library's words.
std::string expand(std::string pattern, const std::string& dir) {
  const std::pair<std::string, std::string> words[] = {
      {"{dir}", dir},
      {"{name}", std::filesystem::path(dir).filename().string()},
      {"{ENOENT}", std::strerror(ENOENT)},
      {"{EISDIR}", std::strerror(EISDIR)},
      {"{ENOSPC}", std::strerror(ENOSPC)},
  };
  for (const auto& [key, value] : words) {
    for (std::size_t at = pattern.find(key); at != std::string::npos;
         at = pattern.find(key, at + value.size())) {
      pattern.replace(at, key.size(), value);
    }
  }
  return pattern;
}

void listsIn(FixtureBoard& board, const std::string& directory,
             const std::string& header = "HEAD.TXT", const std::string& footer = "FOOT.TXT") {
  board.config({"100", "10", "ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", header, footer, directory,
                directory, directory});
}

TEST(Diagnostics, EveryKindOfStopNamesTheHostFileAndTheReasonAfterItsClassicLine) {
  const struct {
    const char* what;
    std::function<void(FixtureBoard&)> setUp;
    int status;
    const char* classicEnd;         // the end of the classic console text
    const char* out;                // the standard output
    const char* detail;             // the dorantek: line that explains the stop
    const char* warning = nullptr;  // a dorantek: line before it, if any
    std::vector<std::string> args = {};
    // Drive C: is the board's directory, and so the current drive, whose
    // root a host path must never be taken from.
    bool onDriveC = false;
    const char* outputTo = nullptr;  // the standard output, if not kept
  } cases[] = {
      {"configuration missing",
       [](FixtureBoard& b) { std::filesystem::remove(b.path("Dorantek.cfg")); }, 1,
       "\n\nConfiguration file missing/corrupt.\n", "",
       "dorantek: cannot open Dorantek.cfg in {dir}: {ENOENT}; run dorantek in the board's "
       "directory."},
      {"security line",
       [](FixtureBoard& b) {
         b.config({"x", "10"});
       },
       1, "It must be a number between 1 and 32000\n", "",
       "dorantek: line 1 of {dir}/Dorantek.cfg (Dorantek.cfg) is not a number: write a 32-bit "
       "decimal number or $ and hexadecimal digits at the start of the line, a sign before either "
       "if wanted; the security level keeps its low 16 bits."},
      {"new-files line",
       [](FixtureBoard& b) {
         b.config({"100", " 14"});
       },
       1, "It must be a number between 1 and 255\n", "",
       "dorantek: line 2 of {dir}/Dorantek.cfg (Dorantek.cfg) is not a number: write a 32-bit "
       "decimal number or $ and hexadecimal digits at the start of the line, a sign before either "
       "if wanted; the number of new-files days keeps its low 8 bits."},
      {"no area file",
       [](FixtureBoard& b) {
         // Filearea.bbs matches FILEAREA.* too.
         std::filesystem::remove(b.path("FILEAREA.1"));
         std::filesystem::remove(b.path("Filearea.bbs"));
       },
       1, "\nError while trying to find Filearea.??? files.\n", "",
       "dorantek: no FILEAREA.<n> file in {dir}; run dorantek in the board's directory."},
      {"area database missing",
       [](FixtureBoard& b) { std::filesystem::remove(b.path("Filearea.bbs")); }, 1,
       "\nFilearea.bbs missing/corrupt.\n", "",
       "dorantek: cannot open {dir}/Filearea.bbs (Filearea.bbs): {ENOENT}."},
      {"header typo", [](FixtureBoard& b) { listsIn(b, ".", "HEADR.TXT"); }, 1,
       "\nHeader file missing/corrupt.\n", "",
       "dorantek: cannot open {dir}/HEADR.TXT (HEADR.TXT): {ENOENT}."},
      {"header is a directory",
       [](FixtureBoard& b) {
         std::filesystem::remove(b.path("HEAD.TXT"));
         std::filesystem::create_directory(b.path("HEAD.TXT"));
       },
       1, "\nHeader file missing/corrupt.\n", "",
       "dorantek: cannot open {dir}/HEAD.TXT (HEAD.TXT): Access denied."},
      {"footer typo", [](FixtureBoard& b) { listsIn(b, ".", "HEAD.TXT", "FOOTR.TXT"); }, 1,
       "1 - Area\nFooter file missing/corrupt.\n", "",
       "dorantek: cannot open {dir}/FOOTR.TXT (FOOTR.TXT): {ENOENT}."},
      {"list directory missing", [](FixtureBoard& b) { listsIn(b, "NOPE"); }, 3, "\n\n",
       "Runtime error 003 at create NOPE\\ALL.TXT.\n",
       "dorantek: cannot create {dir}/NOPE/ALL.TXT (NOPE\\ALL.TXT): {ENOENT}."},
      {"list is a directory",
       [](FixtureBoard& b) { std::filesystem::create_directory(b.path("ALL.TXT")); }, 5, "\n\n",
       "Runtime error 005 at create .\\ALL.TXT.\n",
       "dorantek: cannot create {dir}/ALL.TXT (.\\ALL.TXT): {EISDIR}."},
      {"list on an input",
       [](FixtureBoard& b) {
         b.config({"100", "10", "Dorantek.cfg", "DIR.TXT", "NEW.TXT", "SUM.TXT", "HEAD.TXT",
                   "FOOT.TXT", ".", ".", "."});
       },
       5, ".\\Dorantek.cfg is the same file as the input Dorantek.cfg.\n",
       "Runtime error 005 at create .\\Dorantek.cfg.\n",
       "dorantek: cannot create {dir}/Dorantek.cfg (.\\Dorantek.cfg): It is the same file as the "
       "input Dorantek.cfg."},
      {"header on a device", [](FixtureBoard& b) { listsIn(b, ".", "/dev/zero"); }, 5, "\n\n",
       "Runtime error 005 at open /dev/zero.\n",
       "dorantek: cannot open /dev/zero: It is a device, not a text file."},
      {"list on an unmapped drive", [](FixtureBoard& b) { listsIn(b, "Q:\\LISTS"); }, 3, "\n\n",
       "Runtime error 003 at create Q:\\LISTS\\ALL.TXT.\n",
       "dorantek: cannot create Q:\\LISTS\\ALL.TXT: Drive Q: is not mapped.",
       "dorantek: drive Q: is not mapped; set DORANTEK_DRIVE_Q to its host directory."},
      {"short area database",
       [](FixtureBoard& b) {
         // FILEAREA.2 without a second record in Filearea.bbs.
         boardkit::writeFile(b.path("FILEAREA.2"), {});
       },
       100, "1 - Area\n", "Runtime error 100 at read Filearea.bbs.\n",
       "dorantek: cannot read {dir}/Filearea.bbs (Filearea.bbs): The file ends early."},
      // A FILE or DIR of the command line is a host path: named as given and as
      // the host takes it from the current directory, never through a drive.
      {"site in a missing directory, by an absolute path",
       [](FixtureBoard&) {},
       3,
       "\n\n",
       "Runtime error 003 at create {dir}/gone/www/site.\n",
       "dorantek: cannot create {dir}/gone/www/site: Path not found.",
       nullptr,
       {"--site", "{dir}/gone/www/site"},
       true},
      {"page in a missing directory, up and back",
       [](FixtureBoard&) {},
       3,
       "\n\n",
       "Runtime error 003 at create ../{name}/gone/x.html.\n",
       "dorantek: cannot create {dir}/gone/x.html (../{name}/gone/x.html): Path not found.",
       nullptr,
       {"--html", "../{name}/gone/x.html"},
       true},
      {"page through a link to a directory",
       [](FixtureBoard& b) {
         // SUB/.. is deep/, not the board's directory.
         std::filesystem::create_directories(b.path("deep/er"));
         std::filesystem::create_directory(b.path("gone"));
         std::filesystem::create_directory_symlink("deep/er", b.path("SUB"));
       },
       3,
       "\n\n",
       "Runtime error 003 at create ./SUB/../gone/x.html.\n",
       "dorantek: cannot create {dir}/SUB/../gone/x.html (./SUB/../gone/x.html): Path not found.",
       nullptr,
       {"--html", "./SUB/../gone/x.html"},
       true},
      {"catalogue named like a drive",
       [](FixtureBoard&) {},
       3,
       "\n\n",
       "Runtime error 003 at create C:/cat.json.\n",
       "dorantek: cannot create {dir}/C:/cat.json (C:/cat.json): Path not found.",
       nullptr,
       {"--json", "C:/cat.json"},
       true},
      {"UTF-8 lists in a missing directory",
       [](FixtureBoard&) {},
       3,
       "\n\n",
       "Runtime error 003 at create u8//x/y.\n",
       "dorantek: cannot create {dir}/u8/x/y (u8//x/y): Path not found.",
       nullptr,
       {"--utf8", "u8//x/y"},
       true},
      {"catalogue on a full device",
       [](FixtureBoard&) {},
       101,
       "1 - Area\n",
       "Runtime error 101 at write /dev/full.\n",
       "dorantek: cannot write /dev/full: {ENOSPC}.",
       nullptr,
       {"--json", "/dev/full"},
       true},
      {"report on a full standard output",
       [](FixtureBoard&) {},
       101,
       "Runtime error 101 at write -.\n",
       "",
       "dorantek: cannot write the standard output: {ENOSPC}.",
       nullptr,
       {"--report", "-"},
       true,
       "/dev/full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureBoard board;
    board.area(1, "Area", "", 10);
    c.setUp(board);
    const std::string dir = std::filesystem::canonical(board.root()).string();
    RunOptions options;
    for (const std::string& arg : c.args) options.args.push_back(expand(arg, dir));
    if (c.onDriveC) options.env["DORANTEK_DRIVE_C"] = dir;
    if (c.outputTo != nullptr) options.outputTo = c.outputTo;
    const auto result = board.run(options);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_EQ(result.out, expand(c.out, dir));
    EXPECT_TRUE(classicConsole(result.err).ends_with(c.classicEnd)) << result.err;
    // The explanation comes last, after the classic line it explains.
    std::vector<std::string> want;
    if (c.warning != nullptr) want.emplace_back(c.warning);
    want.push_back(expand(c.detail, dir));
    EXPECT_EQ(diagnosticLines(result.err), want);
    EXPECT_TRUE(result.err.ends_with(expand(c.detail, dir) + "\n")) << result.err;
  }
}

TEST(Diagnostics, AnUnmappedDriveIsToldOnceWhateverHowOftenItIsUsed) {
  FixtureBoard board;
  // Two areas and three records on Q:, none mapped; C: is mapped and is not told.
  board.area(1, "First", "Q:\\FILES\\", 10);
  board.entry(1, "A.ZIP", "On Q:");
  board.entry(1, "B.ZIP", "On Q: too");
  board.area(2, "Second", "Q:\\MORE\\", 10);
  board.entry(2, "C.ZIP", "Also on Q:");
  board.area(3, "Third", "C:\\", 10);
  board.entry(3, "D.ZIP", "On C:");
  board.file("D.ZIP", 2048, oldDate());
  RunOptions options;
  options.env["DORANTEK_DRIVE_C"] = board.root();
  const auto result = board.run(options);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::vector<std::string> lines = diagnosticLines(result.err);
  ASSERT_EQ(lines.size(), 2u) << result.err;
  EXPECT_EQ(lines[0],
            "dorantek: drive Q: is not mapped; set DORANTEK_DRIVE_Q to its host directory.");
  EXPECT_TRUE(lines[1].starts_with("dorantek: 3 areas listed, 1 file found (2 KB), 3 lost, 0 new;"))
      << lines[1];
  EXPECT_TRUE(lines[1].ends_with("; 1 warning.")) << lines[1];
}

// A drive letter that only a download prefix names is told as the board's are:
// its links would match no area the sysop meant. Each warning stands where it
// is found (the prefix's before the areas, the areas' after them), and the
// closing line counts them.
TEST(Diagnostics, ADriveOfADownloadPrefixIsToldWhenNotMapped) {
  FixtureBoard board;
  board.area(1, "First", "Q:\\FILES\\", 10);
  board.entry(1, "A.ZIP", "On Q:");
  board.area(2, "Here", "", 10);
  RunOptions options;
  options.env["DORANTEK_DRIVE_C"] = board.root();
  options.args = {"--html",         "page.html",
                  "--download-url", "D:\\FILES=https://bbs.example/d/",
                  "--download-url", "C:\\=https://bbs.example/c/"};
  const auto result = board.run(options);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::vector<std::string> lines = diagnosticLines(result.err);
  ASSERT_EQ(lines.size(), 3u) << result.err;
  EXPECT_EQ(lines[0],
            "dorantek: drive D: is not mapped; set DORANTEK_DRIVE_D to its host directory.");
  EXPECT_EQ(lines[1],
            "dorantek: drive Q: is not mapped; set DORANTEK_DRIVE_Q to its host directory.");
  EXPECT_TRUE(lines[2].ends_with("; 2 warnings.")) << lines[2];
  EXPECT_LT(result.err.find(lines[0]), result.err.find("Filearea: "));
  EXPECT_GT(result.err.find(lines[1]), result.err.find("2 - Here"));

  // Mapped, it is not told.
  options.env["DORANTEK_DRIVE_D"] = board.root();
  const auto mapped = board.run(options);
  ASSERT_EQ(mapped.status, 0) << mapped.out << mapped.err;
  const std::vector<std::string> fewer = diagnosticLines(mapped.err);
  ASSERT_EQ(fewer.size(), 2u) << mapped.err;
  EXPECT_EQ(fewer[0],
            "dorantek: drive Q: is not mapped; set DORANTEK_DRIVE_Q to its host directory.");
  EXPECT_TRUE(fewer[1].ends_with("; 1 warning.")) << fewer[1];
}

TEST(Diagnostics, ACompletedRunClosesWithItsTotalsAndWhereTheListsWent) {
  FixtureBoard board;
  // The last directory differs from the two before it, so the closing line has to name two places,
  // and name "." once although two lines give it.
  board.config({"100", "10", "ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", "HEAD.TXT", "FOOT.TXT",
                ".", ".", "SUMS"});
  // A list directory that does not exist stops a run with status 3, so it is made beforehand.
  std::filesystem::create_directory(board.path("SUMS"));
  board.area(1, "Files", "", 10);
  board.entry(1, "OLD.ZIP", "Old");
  board.entry(1, "FRESH.ZIP", "New");
  board.entry(1, "GONE.ZIP", "Lost");
  // 1200 KB here and 34 KB below add up to 1,234 KB, enough to show the thousands separator in the
  // total.
  board.file("OLD.ZIP", 1024 * 1200, oldDate());
  // Dated now, the file lies within the 10 days of the configuration's second line and is the 1
  // new; OLD.ZIP is found but not new.
  board.file("FRESH.ZIP", 1024 * 34, std::time(nullptr));
  board.area(2, "Hidden", "", 500);  // above the listed level: not counted
  // OLD.ZIP is on disk, so if this area were counted the line would tell 2 areas and 3 files
  // found.
  board.entry(2, "OLD.ZIP", "Old");
  const auto result = board.run();
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string dir = std::filesystem::canonical(board.root()).string();
  EXPECT_EQ(diagnosticLines(result.err),
            (std::vector<std::string>{"dorantek: 1 area listed, 2 files found (1,234 KB), 1 lost, "
                                      "1 new; lists in " +
                                      dir + " and " + dir + "/SUMS."}));
  // Checked on the raw text too: the closing line follows the last area's line directly, with no
  // blank line between them, and ends the console output.
  EXPECT_TRUE(
      result.err.ends_with("1 - Files\ndorantek: 1 area listed, 2 files found (1,234 KB), "
                           "1 lost, 1 new; lists in " +
                           dir + " and " + dir + "/SUMS.\n"))
      << result.err;
  // A completed run leaves the standard output empty; the runtime errors of stopped runs go there.
  EXPECT_EQ(result.out, "");
}

// The nightly script of the examples keeps quiet about a run that is complete
// without warnings, and prints the lines of this run alone (cron mails them)
// when it failed or its closing line counts warnings; every run goes into the
// log after a line with its date.
TEST(Diagnostics, TheNightlyScriptSpeaksOfFailedRunsAndRunsWithWarningsOnly) {
  FixtureBoard board;
  board.area(1, "Files", "", 10);
  board.entry(1, "OLD.ZIP", "Old");
  board.file("OLD.ZIP", 1000, oldDate());
  // dorantek as cron's PATH finds it, started through the emulator of a cross
  // build.
  ScratchDir bin;
  std::string launcher = DORANTEK_LAUNCHER;
  std::replace(launcher.begin(), launcher.end(), '|', ' ');
  std::ofstream(bin / "dorantek") << "#!/bin/sh\nexec " << launcher << " '" DORANTEK_BINARY
                                  << "' \"$@\"\n";
  std::filesystem::permissions(bin / "dorantek", std::filesystem::perms::owner_all);
  const std::string log = board.path("nightly.log");
  const auto nightly = [&](const std::string& args) {
    return testing_support::runTool(
        board.root(), "env -i PATH='" + bin.path() + ":/usr/bin:/bin' HOME='" + board.root() +
                          "' DORANTEK_LOG='" + log + "' sh '" DORANTEK_SOURCE_DIR
                          "/examples/cron/dorantek-nightly' " +
                          args);
  };
  const auto datesIn = [&] {
    std::ifstream in(log);
    int dates = 0;
    for (std::string line; std::getline(in, line);) dates += line.starts_with("== ") ? 1 : 0;
    return dates;
  };

  const auto quiet = nightly("");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(datesIn(), 1);

  const auto warned = nightly("html=x.html");
  EXPECT_EQ(warned.status, 0);
  EXPECT_TRUE(warned.out.starts_with("dorantek ended with status 0 in ")) << warned.out;
  EXPECT_NE(warned.out.find("dorantek: ignoring argument \"html=x.html\".\n"), std::string::npos)
      << warned.out;
  EXPECT_TRUE(warned.out.ends_with("; 1 warning.\n")) << warned.out;
  // This run's lines only: one banner.
  EXPECT_EQ(warned.out.find("DORANTEK - "), warned.out.rfind("DORANTEK - ")) << warned.out;
  EXPECT_EQ(datesIn(), 2);

  std::filesystem::remove(board.path("Dorantek.cfg"));
  const auto failed = nightly("");
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(failed.out.starts_with("dorantek ended with status 1 in ")) << failed.out;
  EXPECT_NE(failed.out.find("Configuration file missing/corrupt.\n"), std::string::npos)
      << failed.out;
  EXPECT_EQ(datesIn(), 3);
}

}  // namespace
