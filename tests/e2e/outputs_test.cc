// The further outputs (UTF-8 lists, HTML page, JSON catalogue, Atom feed, zipped
// lists) of real runs, checked by the programs that read them: iconv, a headless
// browser, Python's json, xml and zipfile modules, and unzip.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "boardkit.h"
#include "support/board.h"
#include "support/builtboard.h"
#include "support/descriptions.h"
#include "support/run.h"
#include "support/tools.h"

#ifndef DORANTEK_SOURCE_DIR
#error "DORANTEK_SOURCE_DIR must name the source tree"
#endif

namespace {

using testing_support::fileExists;
using testing_support::filesBelow;
using testing_support::kInjection;
using testing_support::kMarkupBoard;
using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::runTool;
using testing_support::ScratchDir;

const std::vector<std::string> kListNames = {"ALLFILES.TXT", "NEWFILES.TXT", "SUMMARY.TXT",
                                             "DIRLIST.TXT"};

std::string sampleBoard() {
  return readFile(std::string(DORANTEK_SOURCE_DIR) + "/examples/sample/board.txt");
}

using Board = testing_support::BuiltBoard;

const std::vector<std::string> kEveryOutput = {
    "--utf8",         "u8",     "--html",   "web/files.html", "--json",
    "catalogue.json", "--atom", "feed.xml", "--base-url",     "https://bbs.example.org/files",
    "--zip"};

#define REQUIRE_TOOL(name) \
  if (!testing_support::hasTool(name)) GTEST_SKIP() << name " is not installed"

// Runs a Python script (written to the board's directory) and expects it to
// print "ok".
void expectPythonOk(const Board& board, const std::string& script) {
  boardkit::writeFile(board.path("check.py"), script);
  const auto result = runTool(board.root(), "python3 check.py");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, "ok\n");
}

// ---------------------------------------------------------------------------
// UTF-8 lists

// A board whose header and footer have 5,000 lines each, more than any buffer
// or table of the outputs holds.
std::string longTexts() {
  std::string board = testing_support::listsInLists(14);
  std::string header, footer;
  for (int line = 1; line <= 5000; ++line) {
    header += "header|Header line " + std::to_string(line) + "\n";
    footer += "footer|Footer line " + std::to_string(line) + "\n";
  }
  board.replace(board.find("header|Header\n"), 14, header);
  board.replace(board.find("footer|Footer\n"), 14, footer);
  return board + "area|1|Area|FILES\\|10\nfile|A.ZIP|3000|-0d|New one\n";
}

// Each UTF-8 list is its classic list put through iconv, on the sample board and
// on boards whose header comes from the standard input or that have no new-files
// list.
TEST(Outputs, Utf8ListsAreTheClassicListsTranscoded) {
  REQUIRE_TOOL("iconv");
  struct Case {
    std::string label;
    std::string board;
    std::string input;
  };
  const std::string noNewFiles = testing_support::listsInLists(0) +
                                 "area|1|Only area \xAF\xAE|FILES\\|10\n"
                                 "file|A.ZIP|3000|-1d|Caf\x82 \xC9\xCD\xBB\n";
  std::string stdinHeader = testing_support::listsInLists(14);
  stdinHeader.replace(stdinHeader.find("cfg|HEADER.TXT"), 14, "cfg|");
  stdinHeader += "area|1|Area|FILES\\|10\nfile|A.ZIP|3000|-0d|New one\ndesc|continued\n";
  // The standard input read for the all-files list is at its end for the
  // new-files list, and for a footer after a header read from it.
  std::string stdinFooter = stdinHeader;
  stdinFooter.replace(stdinFooter.find("cfg|\ncfg|FOOTER.TXT"), 19, "cfg|HEADER.TXT\ncfg|");
  std::string stdinBoth = stdinHeader;
  stdinBoth.replace(stdinBoth.find("cfg|FOOTER.TXT"), 14, "cfg|");
  // Sections longer than the lists' buffers, so that the lists reach their files
  // in several pieces within an area, and a header and footer holding control
  // bytes (colour codes, tabs), which stay as they are.
  std::string longAreas = testing_support::listsInLists(14);
  longAreas.replace(longAreas.find("header|Header"), 13, "header|\\x1B[1mFiles\\x09\\x82\\x1B[0m");
  longAreas.replace(longAreas.find("footer|Footer"), 13, "footer|\\x1B[0mBye\\x09\\xAE");
  for (int area = 1; area <= 3; ++area) {
    const std::string n = std::to_string(area);
    longAreas += "area|" + n + "|Area " + n + " \\xCD|FILES" + n + "\\|10\n";
    longAreas += "file|NEW" + n + ".ZIP|3000|-0d|New \\x82\n";
    for (int line = 0; line < 900; ++line) {
      longAreas += "desc|continued " + std::to_string(line) +
                   " \\xC9\\xCD\\xBB with text enough to fill a line of the list, nearly\n";
    }
    longAreas += "lost|GONE.ZIP|lost \\xE1\nblank\nfile|OLD" + n + ".ZIP|2000|-100d|Old one\n";
  }
  const Case cases[] = {
      {"sample board", sampleBoard(), ""},
      {"long areas", longAreas, ""},
      {"header and footer of 5,000 lines", longTexts(), ""},
      {"header from the standard input", stdinHeader, "Typed \x84 header\r\nline two\r\n"},
      {"footer from the standard input", stdinFooter, "Typed \x84 footer\r\n"},
      {"header and footer from the standard input", stdinBoth, "Typed \x84 header\r\n"},
      {"no new-files list", noNewFiles, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Board board(c.board);
    const auto result = board.run({"--utf8", "u8"}, c.input);
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    const std::string listDir = fileExists(board.path("LISTS/ALLFILES.TXT")) ? "LISTS/" : "";
    for (const std::string& name : kListNames) {
      const bool written = fileExists(board.path(listDir + name));
      EXPECT_EQ(fileExists(board.path("u8/" + name)), written) << name;
      if (!written) continue;
      const auto iconv = runTool(
          board.root(), "iconv -f CP437 -t UTF-8 " + listDir + name + " | cmp - u8/" + name);
      EXPECT_EQ(iconv.status, 0) << name << ": " << iconv.out;
      EXPECT_NE(board.read("u8/" + name).find("\r\n"), std::string::npos) << name;
    }
  }
}

// ---------------------------------------------------------------------------
// All outputs at once

// Every output leaves the classic lists, the console's end and the exit status
// as they are, and a complete run leaves no temporary file.
TEST(Outputs, EveryOutputLeavesTheClassicListsAsTheyAre) {
  const Board plain(sampleBoard());
  const auto before = plain.run({});
  ASSERT_EQ(before.status, 0) << before.err;

  const Board board(sampleBoard());
  boardkit::writeFile(board.path("web/.keep"), "");
  const auto result = board.run(kEveryOutput);
  ASSERT_EQ(result.status, 0) << result.err << result.out;
  EXPECT_EQ(result.out, before.out);
  for (const std::string& name : kListNames) {
    EXPECT_EQ(board.read("LISTS/" + name), plain.read("LISTS/" + name)) << name;
  }
  EXPECT_EQ(testing_support::pendingListsBelow(board.root()), std::vector<std::string>{});
  for (const char* made :
       {"u8/ALLFILES.TXT", "web/files.html", "catalogue.json", "feed.xml", "LISTS/ALLFILES.ZIP",
        "LISTS/NEWFILES.ZIP", "LISTS/SUMMARY.ZIP", "LISTS/DIRLIST.ZIP"}) {
    EXPECT_TRUE(fileExists(board.path(made))) << made;
  }
}

// A run that stops after its areas (no footer) leaves each output of the last
// complete run as it was, and no temporary file.
TEST(Outputs, AStoppedRunLeavesThePreviousOutputsInPlace) {
  const Board board(sampleBoard());
  boardkit::writeFile(board.path("web/.keep"), "");
  ASSERT_EQ(board.run(kEveryOutput).status, 0);
  const std::vector<std::string> outputs = {"u8/ALLFILES.TXT", "web/files.html", "catalogue.json",
                                            "feed.xml", "LISTS/ALLFILES.ZIP"};
  std::vector<std::string> before;
  for (const std::string& name : outputs) before.push_back(board.read(name));

  std::remove(board.path("FOOTER.TXT").c_str());
  const auto result = board.run(kEveryOutput);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Footer file missing/corrupt."), std::string::npos) << result.err;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    EXPECT_EQ(board.read(outputs[i]), before[i]) << outputs[i];
  }
  EXPECT_EQ(testing_support::pendingListsBelow(board.root()), std::vector<std::string>{});
}

// An output that cannot be created stops the run with the path as given.
TEST(Outputs, AnOutputThatCannotBeCreatedStopsTheRunWithItsName) {
  const Board board(sampleBoard());
  const auto result = board.run({"--json", "missing/catalogue.json"});
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(result.out, "Runtime error 003 at create missing/catalogue.json.\n");
}

// ---------------------------------------------------------------------------
// HTML page

std::string dumpDom(const Board& board, const std::string& page) {
  const auto result = runTool(board.root(), testing_support::browser() +
                                                " --headless --no-sandbox --disable-gpu "
                                                "--dump-dom \"file://$PWD/" +
                                                page + "\" 2>/dev/null");
  EXPECT_EQ(result.status, 0) << result.out;
  return result.out;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// The sample board's page as the browser builds it: a row per file and lost
// file, a summary link to each area's section, the filter the script shows.
TEST(Outputs, HtmlPageOfTheSampleBoardInABrowser) {
  if (testing_support::browser().empty()) GTEST_SKIP() << "chromium is not installed";
  const Board board(sampleBoard());
  ASSERT_EQ(board.run({"--html", "files.html"}).status, 0);
  const std::string dom = dumpDom(board, "files.html");
  EXPECT_EQ(count(dom, "<tr class=\"file"), 8u) << dom;  // 7 files and a lost one
  EXPECT_EQ(count(dom, "<tr class=\"file new\""), 3u);
  EXPECT_EQ(count(dom, "(Lost in Space)"), 1u);
  EXPECT_EQ(count(dom, "<section class=\"area\""), 3u);  // areas 3 and 4 are not listed
  EXPECT_NE(dom.find("<a href=\"#area-2\">Games</a>"), std::string::npos);
  EXPECT_NE(dom.find("id=\"area-2\""), std::string::npos);
  EXPECT_NE(dom.find("<a href=\"#area-5\">\u00BB Utilities \u00AB small tools</a>"),
            std::string::npos);
  EXPECT_NE(dom.find("Chess with a \u00E4nd\u00F6 opening book<br>Supports two players."),
            std::string::npos);
  EXPECT_NE(dom.find("\u2554\u2550"), std::string::npos) << "the header's box";
  EXPECT_NE(dom.find("Thanks for calling."), std::string::npos);
  EXPECT_NE(dom.find("<th scope=\"row\">Totals</th><td class=\"num\">7</td>"), std::string::npos);
  // The script ran and showed the filter field.
  EXPECT_NE(dom.find("<p class=\"filter\" id=\"filter\" data-what=\"files\">"), std::string::npos);
}

// The page holds every line of a long header and footer, as the lists do, and
// the header's DEL and other control bytes as characters a page may hold.
TEST(Outputs, HtmlPageKeepsEveryLineOfTheHeaderAndFooter) {
  std::string description = longTexts();
  description.replace(description.find("header|Header line 1\n"), 21,
                      "header|Del \\x7F esc \\x1B tab \\x09 end\n");
  const Board board(description);
  ASSERT_EQ(board.run({"--html", "files.html"}).status, 0);
  const std::string page = board.read("files.html");
  const auto text = [&](const std::string& cls) {
    // The box's class, then the one that sizes it to its lines.
    const std::size_t begin = page.find("<pre class=\"" + cls + " w");
    if (begin == std::string::npos) return std::string();
    const std::size_t open = page.find('>', begin) + 1;
    const std::size_t end = page.find("</pre>", begin);
    return page.substr(open, end - open);
  };
  const std::string header = text("board-header");
  const std::string footer = text("board-footer");
  EXPECT_EQ(count(header, "\n"), 5000u);
  EXPECT_EQ(count(footer, "\n"), 5000u);
  EXPECT_TRUE(header.starts_with("Del \u2302 esc \uFFFD tab \t end\n")) << header.substr(0, 40);
  EXPECT_TRUE(header.ends_with("Header line 5000\n"));
  EXPECT_TRUE(footer.ends_with("Footer line 5000\n"));
  EXPECT_EQ(page.find('\x7F'), std::string::npos);
}

// Markup in the board's texts shows as text and runs nothing.
TEST(Outputs, HtmlPageShowsMarkupInTheBoardsTextAsText) {
  if (testing_support::browser().empty()) GTEST_SKIP() << "chromium is not installed";
  const Board board(kMarkupBoard);
  ASSERT_EQ(board.run({"--html", "files.html"}).status, 0);
  const std::string dom = dumpDom(board, "files.html");
  EXPECT_NE(dom.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; \"quotes\""), std::string::npos)
      << dom;
  EXPECT_NE(dom.find("Tricks &lt;b&gt;bold&lt;/b&gt; &amp; co"), std::string::npos);
  EXPECT_NE(dom.find("A comment &lt;/table&gt;&lt;img src=x onerror=alert(2)&gt;"),
            std::string::npos);
  EXPECT_EQ(count(dom, "<script"), 1u) << "only the page's own filter script";
  EXPECT_EQ(count(dom, "<img"), 0u);
  EXPECT_EQ(count(dom, "<b>"), 0u);
  EXPECT_EQ(count(dom, "<i>"), 0u);
  EXPECT_EQ(count(dom, "<tr class=\"file"), 4u);
}

// ---------------------------------------------------------------------------
// JSON catalogue

// The catalogue, read by Python's json module, against the lists of the same run.
TEST(Outputs, JsonCatalogueAgreesWithTheLists) {
  REQUIRE_TOOL("python3");
  for (const std::string& description : {sampleBoard(), kMarkupBoard}) {
    const Board board(description);
    ASSERT_EQ(board.run({"--json", "catalogue.json"}).status, 0);
    expectPythonOk(board, R"(import json, re
doc = json.load(open('catalogue.json', encoding='utf-8'))
summary = open('LISTS/SUMMARY.TXT', encoding='cp437', newline='').read().split('\r\n')
rows = [l for l in summary[4:] if l and not l.startswith(' ---') and not l.startswith(' Totals')]
rows = rows[:len(doc['areas'])]
assert len(rows) == len(doc['areas']), (rows, len(doc['areas']))
for row, area in zip(rows, doc['areas']):
    assert row[1:42].rstrip() == area['name'], (row, area['name'])
    files, kb = row[44:].split()
    assert int(files) == area['fileCount'] and kb == '%dk' % area['kilobytes'], row
    found = [e for e in area['entries'] if e['kind'] == 'file' and not e['lost']]
    assert len(found) == area['fileCount']
    assert sum(e['kilobytes'] for e in found) == area['kilobytes']
    assert sum(1 for e in found if e['new']) == area['newCount']
totals = [l for l in summary if l.startswith(' Totals:')][0].split()
assert int(totals[1]) == doc['totals']['files'] and totals[2] == '%dk' % doc['totals']['kilobytes']
allfiles = open('LISTS/ALLFILES.TXT', encoding='cp437', newline='').read()
for area in doc['areas']:
    for e in area['entries']:
        if e['kind'] == 'file':
            assert re.search(r'^' + re.escape(e['name']) + r' ', allfiles, re.M), e['name']
            for line in e['description']:
                assert line in allfiles, line
            if not e['lost']:
                assert re.fullmatch(r'\d{4}-\d\d-\d\d', e['date']), e['date']
                assert e['size'] >= 0 and e['nameOnDisk']
        elif e['kind'] == 'comment':
            assert '\r\n' + e['text'] + '\r\n' in allfiles, e['text']
assert doc['newFiles']['days'] == 14
assert doc['header'] and doc['footer']
names = {e.get('name'): e for a in doc['areas'] for e in a['entries']}
if 'EVIL.ZIP' in names:
    assert names['EVIL.ZIP']['description'] == ['<script>alert(1)</script> & "quotes"', 'second line ]]> &amp; <!-- -->']
    assert names['GONE.ZIP']['lost'] and names['GONE.ZIP']['size'] is None
    assert doc['areas'][0]['name'] == 'Tricks <b>bold</b> & co'
else:
    assert names['UNZ\u00c4.EXE']['nameOnDisk'] == 'UNZ\u00c4.EXE'
    assert names['GAME.ZIP']['nameOnDisk'] == 'game.zip' and names['GAME.ZIP']['size'] == 51234
    assert doc['areas'][2]['name'] == '\u00bb Utilities \u00ab small tools'
print('ok')
)");
  }
}

// ---------------------------------------------------------------------------
// Atom feed

const std::string kFeedCheck = R"(import sys, re, xml.etree.ElementTree as ET
A = '{http://www.w3.org/2005/Atom}'
feed = ET.parse(sys.argv[1]).getroot()
assert feed.tag == A + 'feed'
for name in ('id', 'title', 'updated'):
    assert feed.find(A + name) is not None and feed.find(A + name).text, name
assert feed.find(A + 'author/' + A + 'name').text
stamp = re.compile(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$')
assert stamp.match(feed.find(A + 'updated').text)
entries = feed.findall(A + 'entry')
for e in entries:
    for name in ('id', 'title', 'updated', 'summary'):
        assert e.find(A + name) is not None, name
    assert e.find(A + 'id').text.startswith('urn:uuid:')
    assert stamp.match(e.find(A + 'updated').text), e.find(A + 'updated').text
    link = e.find(A + 'link')
    assert link is not None and link.get('rel') == 'alternate' and link.get('href').startswith('https://bbs.example.org/files/')
ids = [e.find(A + 'id').text for e in entries]
assert len(set(ids)) == len(ids)
times = [e.find(A + 'updated').text for e in entries]
assert times == sorted(times, reverse=True), times
for e in entries:
    print(e.find(A + 'id').text, e.find(A + 'title').text, e.find(A + 'updated').text[:10], repr(e.find(A + 'summary').text))
)";

// The feed holds the new files only, newest first, with their texts escaped, and
// an XML parser reads every element Atom requires.
TEST(Outputs, AtomFeedListsTheNewFilesNewestFirst) {
  REQUIRE_TOOL("python3");
  const Board board(kMarkupBoard);
  const std::vector<std::string> args = {"--atom", "feed.xml", "--base-url",
                                         "https://bbs.example.org/files"};
  ASSERT_EQ(board.run(args).status, 0);
  boardkit::writeFile(board.path("check.py"), kFeedCheck);
  const auto first = runTool(board.root(), "python3 check.py feed.xml");
  ASSERT_EQ(first.status, 0) << first.out;
  std::istringstream lines(first.out);
  std::vector<std::string> entries;
  for (std::string line; std::getline(lines, line);) entries.push_back(line);
  ASSERT_EQ(entries.size(), 2u) << first.out;
  EXPECT_NE(entries[0].find("Tricks <b>bold</b> & co: EVIL.ZIP"), std::string::npos);
  EXPECT_NE(
      entries[0].find("'<script>alert(1)</script> & \"quotes\"\\nsecond line ]]> &amp; <!-- -->'"),
      std::string::npos)
      << entries[0];
  EXPECT_NE(entries[1].find("Plain: PLAIN.TXT"), std::string::npos);

  // The same files keep their ids in the next run.
  ASSERT_EQ(board.run(args).status, 0);
  const auto second = runTool(board.root(), "python3 check.py feed.xml");
  EXPECT_EQ(second.out, first.out);
}

// Of more new files than the feed holds, the newest stay; among files of the same
// date, those first in the lists. Every file is of the day of the build, which
// is new on any day, the older ones of its first minute.
TEST(Outputs, AtomFeedKeepsTheFiveHundredNewest) {
  REQUIRE_TOOL("python3");
  std::string description = testing_support::listsInLists(30) + "area|1|Many|FILES\\|10\n";
  for (int i = 0; i < 10; ++i) {
    description += "file|OLD" + std::to_string(i) + ".ZIP|100|today 00:00|older\n";
  }
  for (int i = 0; i < 495; ++i) {
    description += "file|N" + std::to_string(i) + ".ZIP|100|today " + std::to_string(10 + i % 3) +
                   ":00|newer\n";
  }
  const Board board(description);
  ASSERT_EQ(board.run({"--atom", "feed.xml", "--base-url", "https://bbs.example.org/files"}).status,
            0);
  boardkit::writeFile(board.path("check.py"), kFeedCheck);
  const auto result = runTool(board.root(), "python3 check.py feed.xml");
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(count(result.out, "\n"), 500u);
  EXPECT_EQ(count(result.out, "Many: N"), 495u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(result.out.find("Many: OLD" + std::to_string(i) + ".ZIP "), std::string::npos) << i;
  }
  EXPECT_EQ(result.out.find("Many: OLD5.ZIP"), std::string::npos);
}

// A name an area lists more than once, in either case, gives an entry of its own
// id each time; the first keeps the id a single listing has, and every id stays
// from run to run.
TEST(Outputs, AtomFeedIdsAreTheirOwnWhenAnAreaListsANameAgain) {
  REQUIRE_TOOL("python3");
  const std::string once = testing_support::listsInLists(14) +
                           "area|1|Games|FILES\\|10\n"
                           "file|GAME.ZIP|100|-0d|The game\n";
  const std::string again = once +
                            "file|OTHER.ZIP|100|-0d|Another\n"
                            "file|GAME.ZIP|100|-0d|The game again\n"
                            "file|game.zip|100|-0d|The game in small letters\n"
                            "area|2|More|FILES\\|10\n"
                            "file|GAME.ZIP|100|-0d|Elsewhere\n";
  const std::vector<std::string> args = {"--atom", "feed.xml", "--base-url",
                                         "https://bbs.example.org/files"};
  const auto idsOf = [&](const std::string& description, int runs) {
    const Board board(description);
    std::string out;
    for (int run = 0; run < runs; ++run) {
      EXPECT_EQ(board.run(args).status, 0);
      boardkit::writeFile(board.path("check.py"), kFeedCheck);
      const auto checked = runTool(board.root(), "python3 check.py feed.xml");
      EXPECT_EQ(checked.status, 0) << checked.out;
      if (run > 0) {
        EXPECT_EQ(checked.out, out) << "the ids of the next run";
      }
      out = checked.out;
    }
    std::vector<std::string> ids;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      ids.push_back(line.substr(0, line.find(' ')));
    return ids;
  };
  const std::vector<std::string> single = idsOf(once, 1);
  const std::vector<std::string> several = idsOf(again, 2);
  ASSERT_EQ(single.size(), 1u);
  ASSERT_EQ(several.size(), 5u);
  EXPECT_EQ(several[0], single[0]);
}

// Links made of a base URL and host names that hold blanks, reserved characters
// and bytes that are no UTF-8 come percent-encoded, and the feed stays XML. (A
// base URL holds no blank: that is no URL.)
TEST(Outputs, AtomFeedLinksArePercentEncoded) {
  REQUIRE_TOOL("python3");
  if (!testing_support::kPosixHost) {
    GTEST_SKIP() << "a Windows command line is UTF-16 and holds no bytes that are not UTF-8";
  }
  const Board board(testing_support::listsInLists(14) +
                    "area|1|Games|FILES\\|10\nfile|GAME.ZIP|100|-0d|The game\n");
  ASSERT_EQ(board
                .run({"--atom", "feed \xFF.xml", "--html", "new files#1.html", "--base-url",
                      "https://bbs.example.org/f\xE9les%20dir"})
                .status,
            0);
  expectPythonOk(board, R"(import glob, xml.etree.ElementTree as ET
A = '{http://www.w3.org/2005/Atom}'
[name] = glob.glob('feed*.xml')
feed = ET.parse(name).getroot()
base = 'https://bbs.example.org/f%E9les%20dir/'
links = {l.get('rel'): l.get('href') for l in feed.findall(A + 'link')}
assert links == {'self': base + 'feed%20%FF.xml', 'alternate': base + 'new%20files%231.html'}, links
[entry] = feed.findall(A + 'entry')
href = entry.find(A + 'link').get('href')
assert href == base + 'new%20files%231.html#area-1', href
print('ok')
)");
}

// ---------------------------------------------------------------------------
// Zipped lists

// Each list's archive holds the list under its name and date, as zipfile and
// unzip -t read it.
TEST(Outputs, ZippedListsHoldEachListUnderItsNameAndDate) {
  REQUIRE_TOOL("python3");
  const Board board(sampleBoard());
  ASSERT_EQ(board.run({"--zip"}).status, 0);
  expectPythonOk(board, R"(import os, time, zipfile
for name in ('ALLFILES', 'NEWFILES', 'SUMMARY', 'DIRLIST'):
    z = zipfile.ZipFile('LISTS/%s.ZIP' % name)
    assert z.testzip() is None
    info, = z.infolist()
    assert info.filename == name + '.TXT', info.filename
    assert info.compress_type == zipfile.ZIP_DEFLATED
    data = open('LISTS/%s.TXT' % name, 'rb').read()
    assert z.read(info) == data
    t = time.localtime(os.stat('LISTS/%s.TXT' % name).st_mtime)
    want = (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec // 2 * 2)
    assert info.date_time == want, (info.date_time, want)
print('ok')
)");
  if (testing_support::hasTool("unzip")) {
    for (const std::string name : {"ALLFILES", "NEWFILES", "SUMMARY", "DIRLIST"}) {
      const auto result = runTool(board.root(), "unzip -t LISTS/" + name + ".ZIP");
      EXPECT_EQ(result.status, 0) << result.out;
    }
  }
}

// Lists that give the same archive name share the archive; without a new-files
// list there is no archive of it.
TEST(Outputs, ListsOfTheSameArchiveNameShareIt) {
  REQUIRE_TOOL("python3");
  std::string description = testing_support::listsInLists(0);
  description.replace(description.find("cfg|DIRLIST.TXT"), 15, "cfg|ALLFILES.DIR");
  description += "area|1|Area|FILES\\|10\nfile|A.ZIP|3000|-1d|A file\n";
  const Board board(description);
  ASSERT_EQ(board.run({"--zip"}).status, 0);
  EXPECT_FALSE(fileExists(board.path("LISTS/NEWFILES.ZIP")));
  expectPythonOk(board, R"(import zipfile
z = zipfile.ZipFile('LISTS/ALLFILES.ZIP')
assert z.namelist() == ['ALLFILES.TXT', 'ALLFILES.DIR'], z.namelist()
for name in z.namelist():
    assert z.read(name) == open('LISTS/' + name, 'rb').read()
assert zipfile.ZipFile('LISTS/SUMMARY.ZIP').namelist() == ['SUMMARY.TXT']
print('ok')
)");
}

// The lists are deflated as the run writes them, straight into their archives;
// a list that shares another's archive goes through a scratch file, and where
// none can be made it is read back and deflated at the end. Both give the same
// archives, but for the lists' dates.
TEST(Outputs, ZippedListsAreTheSameDeflatedAsTheRunGoesOrAfterIt) {
  REQUIRE_TOOL("python3");
  std::string description = testing_support::listsInLists(30) + "area|1|Many files|FILES\\|10\n";
  description.replace(description.find("cfg|DIRLIST.TXT"), 15, "cfg|ALLFILES.DIR");
  for (int i = 0; i < 4000; ++i) {
    description += "file|F" + std::to_string(100000 + i) + ".ZIP|" + std::to_string(1000 + i * 37) +
                   "|-" + std::to_string(i % 90) + "d|File number " + std::to_string(i * 7919) +
                   ", described at some length to fill the list\n";
  }
  const Board board(description);
  ASSERT_EQ(board.run({"--zip"}, {}, {{"TMPDIR", board.path("no-such-directory")}}).status, 0);
  for (const std::string name : {"ALLFILES", "NEWFILES", "SUMMARY"}) {
    std::filesystem::rename(board.path("LISTS/" + name + ".ZIP"), board.path(name + ".READ"));
  }
  ASSERT_EQ(board.run({"--zip"}).status, 0);
  expectPythonOk(board, R"(import os, zipfile
def without_dates(data):
    data = bytearray(data)
    for signature, at in ((b'PK\x03\x04', 10), (b'PK\x01\x02', 12)):
        i = data.find(signature)
        while i >= 0:
            data[i + at:i + at + 4] = bytes(4)
            i = data.find(signature, i + 4)
    return bytes(data)
assert os.path.getsize('LISTS/ALLFILES.TXT') > 4 * 65536
assert os.path.getsize('LISTS/ALLFILES.DIR') > 0
for name in ('ALLFILES', 'NEWFILES', 'SUMMARY'):
    streamed = open('LISTS/%s.ZIP' % name, 'rb').read()
    assert without_dates(streamed) == without_dates(open('%s.READ' % name, 'rb').read()), name
z = zipfile.ZipFile('LISTS/ALLFILES.ZIP')
assert z.namelist() == ['ALLFILES.TXT', 'ALLFILES.DIR'], z.namelist()
for member in z.namelist():
    assert z.read(member) == open('LISTS/' + member, 'rb').read(), member
assert not [name for name in os.listdir('LISTS') if name.startswith('.dorantek-')]
print('ok')
)");
}

}  // namespace

namespace {

// A page of more than 50,000 files is written as ever, with one warning that
// suggests the site, counted in the closing line; at 50,000 there is none, nor
// without --html.
TEST(Outputs, APageOfMoreThanFiftyThousandFilesAdvisesTheSite) {
  const testing_support::BuiltBoard board(testing_support::listsInLists(14) +
                                          "area|1|Many|FILES\\|10\n"
                                          "file|GAME.ZIP|2048|1992-03-03 10:00|A game\n");
  struct Case {
    int records;
    std::vector<std::string> args;
    bool advised;
  };
  const std::vector<Case> cases = {
      {50000, {"--html", "page.html"}, false},
      {50001, {"--html", "page.html"}, true},
      {50001, {"--site", "web"}, false},
  };
  for (const Case& c : cases) {
    std::string records;
    for (int i = 0; i < c.records; ++i) records += boardkit::fileRecord("GAME.ZIP", "A game");
    boardkit::writeFile(board.path("FILEAREA.1"), records);
    const auto result = board.run(c.args);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string advice =
        "dorantek: the page page.html lists 50,001 files, too many for a browser to load "
        "quickly; --site DIR writes pages of 1,000 files and a search of the whole board.\n";
    EXPECT_EQ(result.err.find(advice) != std::string::npos, c.advised) << c.records << result.err;
    EXPECT_EQ(result.err.find("; 1 warning.") != std::string::npos, c.advised) << result.err;
    if (c.advised) {
      EXPECT_EQ(count(board.read("page.html"), "<tr class=\"file\""), 50001u);
    }
  }
}

}  // namespace
