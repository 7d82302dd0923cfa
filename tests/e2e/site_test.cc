// The web site (--site) of real runs, and the board's name (--title) on the
// page and the feed: the pages as headless Chromium builds and lays them out,
// the links between them checked by Python, and what later runs leave in the
// site's directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "boardkit.h"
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

std::string sampleBoard() {
  return readFile(std::string(DORANTEK_SOURCE_DIR) + "/examples/sample/board.txt");
}

// Area `number` named `name` in FILES<number>\ with `files` files (at most
// 2,800), every one with a continuation line and every tenth after a comment;
// the files of even places are new, each 30 seconds older than the one before,
// all of the day of the build, which is new on any day.
std::string bigArea(int number, const std::string& name, int files) {
  const std::string n = std::to_string(number);
  std::string text = "area|" + n + "|" + name + "|FILES" + n + "\\|10\n";
  for (int i = 1; i <= files; ++i) {
    if (i % 10 == 0) text += "desc|Comment before file " + std::to_string(i) + "\n";
    std::string date = "1992-03-03 10:15";
    if (i % 2 == 0) {
      const int second = 24 * 3600 - 60 - 30 * i;  // of the day: 23:58:00 for the second file
      char when[32];
      std::snprintf(when, sizeof when, "today %02d:%02d:%02d", second / 3600, second / 60 % 60,
                    second % 60);
      date = when;
    }
    text += "file|F" + std::to_string(i) + ".ZIP|100|" + date + "|File " + std::to_string(i) +
            " of area " + n + "\ndesc|more about " + std::to_string(i) + "\n";
  }
  return text;
}

using Board = testing_support::BuiltBoard;

#define REQUIRE_BROWSER() \
  if (testing_support::browser().empty()) GTEST_SKIP() << "chromium is not installed"
#define REQUIRE_TOOL(name) \
  if (!testing_support::hasTool(name)) GTEST_SKIP() << name " is not installed"

std::string dumpDom(const Board& board, const std::string& page) {
  const auto result = runTool(board.root(), testing_support::browser() +
                                                " --headless --no-sandbox --disable-gpu "
                                                "--allow-file-access-from-files "
                                                "--window-size=390,844 --dump-dom \"file://$PWD/" +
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

// Every file of the site's directory, by name, with its bytes.
std::map<std::string, std::string> siteFiles(const Board& board, const std::string& site) {
  std::map<std::string, std::string> files;
  for (const auto& item : std::filesystem::directory_iterator(board.path(site))) {
    files[item.path().filename().string()] = readFile(item.path().string());
  }
  return files;
}

void expectPythonOk(const Board& board, const std::string& script) {
  boardkit::writeFile(board.path("check.py"), script);
  const auto result = runTool(board.root(), "python3 check.py");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out, "ok\n");
}

// ---------------------------------------------------------------------------

// The sample board's site as the browser builds it: the index's summary links
// every listed area, an area page holds its rows, the script shows the filter.
TEST(Site, PagesOfTheSampleBoardInABrowser) {
  REQUIRE_BROWSER();
  const Board board(sampleBoard());
  ASSERT_EQ(board.run({"--site", "web", "--title", "Sample BBS"}).status, 0);
  const std::string index = dumpDom(board, "web/index.html");
  EXPECT_NE(index.find("<title>Sample BBS</title>"), std::string::npos) << index;
  EXPECT_NE(index.find("<h1>Sample BBS</h1>"), std::string::npos);
  EXPECT_NE(index.find("<a href=\"area-2.html\">Games</a>"), std::string::npos);
  EXPECT_NE(index.find("<a href=\"area-5.html\">\u00BB Utilities \u00AB small tools</a>"),
            std::string::npos);
  EXPECT_EQ(count(index, "<a href=\"area-"), 3u) << "areas 3 and 4 are not listed";
  EXPECT_NE(index.find("<th scope=\"row\">Totals</th><td class=\"num\">7</td>"), std::string::npos);
  EXPECT_NE(index.find("\u2554\u2550"), std::string::npos) << "the header's box";
  EXPECT_NE(index.find("Thanks for calling."), std::string::npos);
  EXPECT_NE(index.find("<a href=\"new.html\">New files</a> (3)"), std::string::npos);

  const std::string games = dumpDom(board, "web/area-2.html");
  EXPECT_EQ(count(games, "<tr class=\"file"), 3u) << games;
  EXPECT_NE(games.find("<tr class=\"file new\" id=\"f2\"><td class=\"name\">CHESS.ZIP</td>"),
            std::string::npos);
  EXPECT_NE(games.find("Chess with a \u00E4nd\u00F6 opening book<br>Supports two players."),
            std::string::npos);
  EXPECT_NE(games.find("<p class=\"filter\" id=\"filter\" data-what=\"files\">"), std::string::npos)
      << "script ran";

  const std::string fresh = dumpDom(board, "web/new.html");
  EXPECT_EQ(count(fresh, "<tr class=\"file new\""), 3u) << fresh;
  EXPECT_NE(fresh.find("<a href=\"area-2.html#f2\">CHESS.ZIP</a>"), std::string::npos);
}

// At 390 pixels wide no page is wider than the screen, long names and words
// and the header's box included: measured in the browser, each page in a frame
// of that width.
TEST(Site, PagesFitAPhoneScreen) {
  REQUIRE_BROWSER();
  std::string description = sampleBoard();
  description +=
      "area|9|AnAreaNameOfOneLongWordThatRunsOn|FILES\\|10\n"
      "file|LONGWORD.ZIP|123456789|-0d|" +
      std::string(300, 'W') +
      "\n"
      "desc|" +
      std::string(200, '=') + "\n";
  const Board board(description);
  boardkit::writeFile(board.path("web/.keep"), "");
  ASSERT_EQ(board.run({"--site", "web", "--html", "web/page.html"}).status, 0);
  for (const std::string page :
       {"index.html", "area-2.html", "area-9.html", "new.html", "page.html"}) {
    boardkit::writeFile(
        board.path("web/probe.html"),
        "<!DOCTYPE html><html><body style=\"margin:0\"><iframe id=\"f\" src=\"" + page +
            "\" style=\"width:390px;height:844px;border:0\"></iframe><script>"
            "document.getElementById('f').addEventListener('load', function () {"
            "document.body.setAttribute('data-widths', this.contentDocument.documentElement"
            ".scrollWidth + ' ' + this.contentWindow.innerWidth);});</script></body></html>");
    const std::string dom = dumpDom(board, "web/probe.html");
    const std::size_t at = dom.find("data-widths=\"");
    ASSERT_NE(at, std::string::npos) << page << dom;
    int scrollWidth = 0;
    int viewport = 0;
    ASSERT_EQ(std::sscanf(dom.c_str() + at + 13, "%d %d", &scrollWidth, &viewport), 2);
    EXPECT_EQ(viewport, 390) << page;
    EXPECT_LE(scrollWidth, viewport) << page;
  }
}

// Every link of every page leads to a file of the site and, with a fragment,
// to an element of that page; the areas are split into pages of 1,000 files at
// most that hold every file once, comments with the file after them; the new
// files stand newest first on pages of 1,000.
TEST(Site, EveryLinkResolvesAndEveryFileHasItsPage) {
  REQUIRE_TOOL("python3");
  const Board board(testing_support::listsInLists(14) + bigArea(1, "Big", 2300) +
                    bigArea(2, "Exactly one page", 1000) + "area|3|Empty|FILES3\\|10\n");
  ASSERT_EQ(board.run({"--site", "site"}).status, 0);
  for (const char* name :
       {"area-1.html", "area-1-2.html", "area-1-3.html", "area-2.html", "area-3.html", "new.html",
        "new-2.html", "index.html", "site.css", "site.js"}) {
    EXPECT_TRUE(fileExists(board.path(std::string("site/") + name))) << name;
  }
  EXPECT_FALSE(fileExists(board.path("site/area-1-4.html")));
  EXPECT_FALSE(fileExists(board.path("site/area-2-2.html")));
  EXPECT_FALSE(fileExists(board.path("site/new-3.html")));
  expectPythonOk(board, R"(
import html.parser, os, re
site = 'site'
ids, links = {}, []
class Page(html.parser.HTMLParser):
    def __init__(self, name):
        super().__init__(); self.name = name; ids[name] = set(); self.rows = []
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if 'id' in a: ids[self.name].add(a['id'])
        for key in ('href', 'src'):
            if key in a: links.append((self.name, a[key]))
        if tag == 'tr': self.rows.append(a.get('class', ''))
pages = {}
for name in sorted(os.listdir(site)):
    if name.endswith('.html'):
        page = Page(name); page.feed(open(os.path.join(site, name), encoding='utf-8').read())
        pages[name] = page
for name, link in links:
    assert '//' not in link and not link.startswith('/'), (name, link)
    target, _, fragment = link.partition('#')
    target = target or name
    assert os.path.isfile(os.path.join(site, target)), (name, link)
    if fragment: assert fragment in ids[target], (name, link)
def files(name): return sum(1 for c in pages[name].rows if c.startswith('file'))
assert [files(n) for n in ('area-1.html', 'area-1-2.html', 'area-1-3.html')] == [1000, 1000, 300]
assert files('area-2.html') == 1000 and files('area-3.html') == 0
text = open(os.path.join(site, 'area-1-2.html'), encoding='utf-8').read()
assert 'Comment before file 1010' in text and 'Comment before file 1000' not in text
assert re.search(r'id="f\d+"><td class="name">F1001.ZIP<', text)
assert 'more about 1000<' in open(os.path.join(site, 'area-1.html'), encoding='utf-8').read()
new = [files('new.html'), files('new-2.html')]
assert new == [1000, 650], new
dates = []
for name in ('new.html', 'new-2.html'):
    dates += re.findall(r'F(\d+)\.ZIP</a>', open(os.path.join(site, name), encoding='utf-8').read())
order = [int(d) for d in dates]
assert order[:3] == [2, 2, 4], order[:3]
print('ok')
)");
}

// The board's texts and the title show as text on every page and run nothing.
TEST(Site, MarkupInTheBoardsTextShowsAsTextOnEveryPage) {
  REQUIRE_BROWSER();
  const Board board(kMarkupBoard);
  ASSERT_EQ(board.run({"--site", "web", "--title", "Board <i>of</i> & \"tricks\""}).status, 0);
  const std::string title = "Board &lt;i&gt;of&lt;/i&gt; &amp; \"tricks\"";
  struct Case {
    std::string page;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"index.html", {"Tricks &lt;b&gt;bold&lt;/b&gt; &amp; co"}},
      {"area-1.html",
       {"&lt;script&gt;alert(1)&lt;/script&gt; &amp; \"quotes\"",
        "A comment &lt;/table&gt;&lt;img src=x onerror=alert(2)&gt;",
        "second line ]]&gt; &amp;amp; &lt;!-- --&gt;", "Gone &amp; &lt;i&gt;lost&lt;/i&gt;",
        "<h1>Tricks &lt;b&gt;bold&lt;/b&gt; &amp; co</h1>"}},
      {"new.html", {"&lt;script&gt;alert(1)&lt;/script&gt; &amp; \"quotes\""}},
      {"area-2.html", {"Nothing special"}},
  };
  for (const Case& c : cases) {
    const std::string dom = dumpDom(board, "web/" + c.page);
    EXPECT_NE(dom.find(title), std::string::npos) << c.page << dom;
    for (const std::string& text : c.shown) {
      EXPECT_NE(dom.find(text), std::string::npos) << c.page << ": " << text;
    }
    EXPECT_EQ(count(dom, "<script"), 1u) << c.page << ": only the site's own script";
    EXPECT_EQ(count(dom, "<img"), 0u) << c.page;
    EXPECT_EQ(count(dom, "<b>"), 0u) << c.page;
    EXPECT_EQ(count(dom, "<i>"), 0u) << c.page;
  }
}

// The filter hides the rows without the typed word, and shows them again; the
// field itself stays, and when nothing is left a line says so, with a link to
// the search of the whole board (served, the search box is shown; from a file
// it is shown too, saying that it needs the site served, and the line then has
// no link).
TEST(Site, FilterHidesTheRowsWithoutTheWord) {
  REQUIRE_BROWSER();
  const Board board(sampleBoard());
  ASSERT_EQ(board.run({"--site", "web"}).status, 0);
  struct Case {
    std::string page;
    std::string word;
    std::size_t hiddenRows;
    std::string message;  // empty: none shown
  };
  const std::vector<Case> cases = {
      {"area-2.html", "chess", 4, ""},  // two other files, the blank and the comment
      {"area-2.html", "", 0, ""},
      {"area-2.html", "no such word", 5,
       "No files on this page match \u201Cno such word\u201D.</p>"},
      {"index.html", "games", 2, ""},
      {"index.html", "zz", 3, "No areas on this page match \u201Czz\u201D.</p>"},
      {"new.html", "CHESS", 2, ""},
  };
  for (const Case& c : cases) {
    std::string page = board.read("web/" + c.page);
    page.replace(page.find("</body>"), 7,
                 "<script>var f = document.getElementById('filter-word'); f.value = 'x';"
                 "f.dispatchEvent(new Event('input')); f.value = '" +
                     c.word + "'; f.dispatchEvent(new Event('input'));</script></body>");
    boardkit::writeFile(board.path("web/probe.html"), page);
    const std::string dom = dumpDom(board, "web/probe.html");
    EXPECT_EQ(count(dom, "<tr class=\"file") + count(dom, "<tr class=\"blank") +
                  count(dom, "<tr class=\"comment"),
              count(page, "<tr class=\"file") + count(page, "<tr class=\"blank") +
                  count(page, "<tr class=\"comment"))
        << c.page;
    static const std::regex hiddenRow(R"(<tr [^>]*hidden="")");
    const auto rows = std::distance(std::sregex_iterator(dom.begin(), dom.end(), hiddenRow),
                                    std::sregex_iterator());
    EXPECT_EQ(static_cast<std::size_t>(rows), c.hiddenRows) << c.page << " " << c.word << dom;
    EXPECT_EQ(count(dom, "<section class=\"area\" id=\"area-2\" hidden"), 0u) << c.page;
    EXPECT_NE(dom.find("id=\"filter\" data-what=\""), std::string::npos) << c.page;
    EXPECT_EQ(count(dom, "id=\"filter\" data-what=\"files\" hidden") +
                  count(dom, "id=\"filter\" data-what=\"areas\" hidden"),
              0u)
        << c.page << ": the field stays";
    if (c.message.empty()) {
      EXPECT_NE(dom.find("id=\"filter-none\" role=\"status\" hidden=\"\"></p>"), std::string::npos)
          << c.page << " " << c.word;
    } else {
      EXPECT_NE(dom.find("id=\"filter-none\" role=\"status\">" + c.message), std::string::npos)
          << c.page << " " << c.word << dom;
    }
    EXPECT_NE(dom.find("search needs the site to be served"), std::string::npos) << c.page;
  }
}

// A second run over the board with one area fewer removes that area's pages
// and nothing else: not the sysop's own files, nor a page the site did not make.
// The search index's pieces are those the second run made, and no stale one.
TEST(Site, ASecondRunRemovesOnlyThePagesOfTheAreaThatWent) {
  const Board board(testing_support::listsInLists(14) + bigArea(1, "Stays", 10) +
                    bigArea(2, "Goes", 1500));
  ASSERT_EQ(board.run({"--site", "web"}).status, 0);
  ASSERT_TRUE(fileExists(board.path("web/area-2-2.html")));
  boardkit::writeFile(board.path("web/notes.html"), "the sysop's own");
  boardkit::writeFile(board.path("web/area-7.html"), "not made by the site");
  const auto before = siteFiles(board, "web");

  std::remove(board.path("FILEAREA.2").c_str());
  ASSERT_EQ(board.run({"--site", "web"}).status, 0);
  auto after = siteFiles(board, "web");
  EXPECT_EQ(after.count("area-2.html"), 0u);
  EXPECT_EQ(after.count("area-2-2.html"), 0u);
  const auto isIndexPiece = [](const std::string& name) {
    return name.starts_with("search-") && name != "search.json";
  };
  const std::string manifest = after[".dorantek-site"];
  std::size_t pieces = 0;
  for (const auto& [name, bytes] : after) {
    if (!isIndexPiece(name)) continue;
    ++pieces;
    EXPECT_NE(manifest.find("\n" + name + "\n"), std::string::npos) << name << " is stale";
  }
  EXPECT_EQ(pieces, count(manifest, "\nsearch-"));
  std::size_t kept = 0;
  for (const auto& [name, bytes] : before) {
    if (name == "area-2.html" || name == "area-2-2.html" || isIndexPiece(name)) continue;
    EXPECT_EQ(after.count(name), 1u) << name;
    ++kept;
  }
  EXPECT_EQ(after["notes.html"], "the sysop's own");
  EXPECT_EQ(after["area-7.html"], "not made by the site");
  EXPECT_EQ(after["area-1.html"], before.at("area-1.html"));
  EXPECT_EQ(after.size(), kept + pieces);
  EXPECT_EQ(manifest.find("area-2"), std::string::npos);
}

// A stopped run (no footer) leaves the site as the last complete run made it,
// the pages of an area that went included, and no temporary file.
TEST(Site, AStoppedRunLeavesTheSiteAsItWas) {
  const Board board(testing_support::listsInLists(14) + bigArea(1, "One", 1200) +
                    bigArea(2, "Two", 20));
  ASSERT_EQ(board.run({"--site", "web"}).status, 0);
  const auto before = siteFiles(board, "web");

  std::remove(board.path("FILEAREA.2").c_str());
  boardkit::writeFile(board.path("FILEAREA.1"), "");
  std::remove(board.path("FOOTER.TXT").c_str());
  const auto result = board.run({"--site", "web"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Footer file missing/corrupt."), std::string::npos) << result.err;
  EXPECT_EQ(siteFiles(board, "web"), before);
}

// What the site's files clash with stops the run before anything is made.
TEST(Site, ClashesStopTheRunBeforeAnythingIsMade) {
  const Board board(sampleBoard());
  boardkit::writeFile(board.path("plain-file"), "x");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"--site", "plain-file"}, 5, "Runtime error 005 at create plain-file.\n"},
      {{"--site", "web", "--html", "web/index.html"},
       5,
       "Runtime error 005 at create web/index.html"},
      {{"--site", "missing/web"}, 3, "Runtime error 003 at create missing/web"},
  };
  for (const Case& c : cases) {
    const auto result = board.run(c.args);
    EXPECT_EQ(result.status, c.status) << c.args[1] << result.err;
    EXPECT_NE(result.out.find(c.line), std::string::npos) << result.out;
    EXPECT_FALSE(fileExists(board.path("LISTS/ALLFILES.TXT")));
  }
}

// The title names the board on the page and the feed and changes nothing else
// there; with a site the feed links to each file's row on its page.
TEST(Site, TitleNamesThePageAndTheFeed) {
  const Board plain(sampleBoard());
  ASSERT_EQ(plain
                .run({"--html", "page.html", "--atom", "feed.xml", "--base-url",
                      "https://bbs.example.org/files"})
                .status,
            0);
  const Board board(sampleBoard());
  ASSERT_EQ(
      board
          .run({"--html", "page.html", "--atom", "feed.xml", "--base-url",
                "https://bbs.example.org/files", "--title", "Sea & Sky \u00DC", "--site", "web/"})
          .status,
      0);
  std::string page = plain.read("page.html");
  const std::size_t title = page.find("<title>File list of ");
  ASSERT_NE(title, std::string::npos);
  page.replace(title, page.find("</title>") - title, "<title>Sea &amp; Sky \u00DC");
  page.replace(page.find("<header>\n") + 9, 0, "<h1>Sea &amp; Sky \u00DC</h1>\n");
  EXPECT_EQ(board.read("page.html"), page);

  std::string feed = plain.read("feed.xml");
  feed.replace(feed.find("<title>New files</title>"), 24, "<title>Sea &amp; Sky \u00DC</title>");
  feed.replace(feed.find("https://bbs.example.org/files/page.html\"/>"), 39,
               "https://bbs.example.org/files/web/index.html");
  feed.replace(feed.find("https://bbs.example.org/files/page.html#area-2\"/>"), 46,
               "https://bbs.example.org/files/web/area-2.html#f2");
  // The feed's times are the runs' own: the two runs may fall in different seconds.
  const auto timeless = [](std::string text) {
    for (std::size_t at = 0; (at = text.find("<updated>", at)) != std::string::npos; ++at) {
      text.erase(at + 9, text.find("</updated>", at) - at - 9);
    }
    return text.substr(0, 540);
  };
  EXPECT_EQ(timeless(board.read("feed.xml")), timeless(feed));
  EXPECT_NE(
      board.read("feed.xml").find("href=\"https://bbs.example.org/files/web/area-2.html#f2\""),
      std::string::npos);
  EXPECT_EQ(board.read("feed.xml").find("page.html"), std::string::npos);
}

}  // namespace

namespace {

// With a mapping the names of the files it covers link to their downloads, on
// the area pages and the new files' page; the others stay plain on the area
// pages and lead to their rows from the new files' page.
TEST(Site, FileNamesLinkToTheirDownloads) {
  const Board board(sampleBoard());
  ASSERT_EQ(
      board.run({"--site", "web", "--download-url", "C:\\GAMES=https://dl.example/games"}).status,
      0);
  const std::string games = board.read("web/area-2.html");
  EXPECT_EQ(count(games, "<td class=\"name\"><a href=\"https://dl.example/games/"), 3u) << games;
  EXPECT_EQ(count(board.read("web/area-1.html"), "<td class=\"name\"><a "), 0u);
  const std::string fresh = board.read("web/new.html");
  EXPECT_EQ(count(fresh, "<td class=\"name\"><a href=\"https://dl.example/games/"), 1u) << fresh;
  EXPECT_EQ(count(fresh, "<td class=\"name\"><a href=\"area-"), 2u) << fresh;
  EXPECT_NE(fresh.find("(in <a href=\"area-2.html#f2\">Games</a>)"), std::string::npos);
}

}  // namespace
