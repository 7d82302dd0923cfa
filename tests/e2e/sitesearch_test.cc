// The web site's search and download links as a caller meets them: the site
// served by Python's web server on 127.0.0.1, the search page built by headless
// Chromium, its answers checked against the lists; every download link of the
// site, the page and the feed fetched from the board's own file tree served the
// same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "boardkit.h"
#include "support/builtboard.h"
#include "support/descriptions.h"
#include "support/run.h"
#include "support/tools.h"

namespace {

using Board = testing_support::BuiltBoard;
using testing_support::runTool;

#define REQUIRE_BROWSER()                                                              \
  if (testing_support::browser().empty()) GTEST_SKIP() << "chromium is not installed"; \
  if (!testing_support::hasTool("python3")) GTEST_SKIP() << "python3 is not installed"

// What the checks share: a web server on 127.0.0.1 in a thread of the script,
// and the browser's DOM of a page after its script has run.
const std::string kServe = R"py(
import functools, http.server, os, re, subprocess, sys, tempfile, threading, unicodedata, urllib.parse, urllib.request
# The stock handler, but that a URL's escaped bytes name the file of those bytes
# (it decodes them as UTF-8, so it cannot serve a name in raw CP437), as the
# web servers of a board's host take them.
class Bytes(http.server.SimpleHTTPRequestHandler):
    def translate_path(self, path):
        path = path.split('?', 1)[0].split('#', 1)[0]
        parts = [urllib.parse.unquote(p, errors='surrogateescape') for p in path.split('/') if p]
        return os.path.join(self.directory, *parts)
def serve(root):
    handler = functools.partial(Bytes, directory=root)
    handler.log_message = lambda *a: None
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server
def dom(url):
    profile = tempfile.mkdtemp(dir='.')
    args = [BROWSER, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
            '--disable-background-networking', '--disable-component-update', '--disable-sync',
            '--user-data-dir=' + profile, '--virtual-time-budget=10000', '--dump-dom', url]
    if os.geteuid() == 0: args.insert(1, '--no-sandbox')
    return subprocess.run(args, capture_output=True, text=True, timeout=120).stdout
)py";

std::string browserLine() { return "BROWSER = '" + testing_support::browser() + "'\n"; }

void expectPythonOk(const Board& board, const std::string& script) {
  boardkit::writeFile(board.path("check.py"), browserLine() + kServe + script);
  const auto result = runTool(board.root(), "python3 check.py");
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_TRUE(result.out.ends_with("ok\n")) << result.out;
}

// A board whose words test the matching: accents and letters beyond ASCII in
// names and descriptions, a word in many files, prefixes, an area's name.
std::string searchBoard() {
  std::string text = testing_support::listsInLists(14) +
                     "area|1|Utilities for \\x84rger|FILES\\UTIL\\|10\n"
                     "file|UNZ\\x8E.EXE|40000|1993-02-01 10:00|Unpacker with a \\x82dition "
                     "\\x94ffnung\n"
                     "desc|  more lines   with blanks\n"
                     "file|STRA\\xE1E.ZIP|1000|1993-02-01 10:00|Stra\\xE1e und Gr\\x94\\xE1e\n"
                     "file|ENCYC.ZIP|2000|1993-02-01 10:00|\\x91ther encyclop\\x91dia\n"
                     "lost|GONE.ZIP|editor that is lost\n"
                     "area|2|Editors|FILES\\EDIT\\|10\n";
  for (int i = 1; i <= 120; ++i) {
    text += "file|ED" + std::to_string(i) + ".ZIP|" + std::to_string(1000 + i) +
            "|1994-01-01 10:00|Editor number " + std::to_string(i) +
            (i % 3 == 0 ? " with macros" : "") + "\n";
  }
  text += "area|3|Games|FILES\\GAMES\\|10\nfile|EDGE.ZIP|5|1990-05-05 10:00|A game on the edge\n";
  return text;
}

// The search's answers, as the browser shows them, are the files of the lists
// that the words match: words, prefixes, accents folded, several words, a word
// in no file, a word of one letter left out; the results come 50 a page with
// their count, link to their rows and say their area.
TEST(SiteSearch, AnswersAreTheFilesOfTheListsTheWordsMatch) {
  REQUIRE_BROWSER();
  const Board board(searchBoard());
  ASSERT_EQ(board.run({"--site", "web"}).status, 0);
  expectPythonOk(board, R"py(
def fold(text):
    text = unicodedata.normalize('NFD', text)
    text = ''.join(c for c in text if not unicodedata.combining(c)).lower()
    for a, b in (('\u00df', 'ss'), ('\u00e6', 'ae')): text = text.replace(a, b)
    return re.findall(r'[0-9a-z]+', text)
# The files of the lists, from the area pages: name, description, area.
def natural(n): return [int(x) if x.isdigit() else x for x in re.split(r'(\d+)', n)]
files = []
for name in sorted(os.listdir('web'), key=natural):
    if not re.match(r'area-\d+(-\d+)?\.html$', name): continue
    page = open('web/' + name, encoding='utf-8').read()
    area = re.search(r'<h1>([^<]*)</h1>', page).group(1)
    for row in re.finditer(r'<tr class="file[^"]*" id="f\d+"><td class="name">(?:<a [^>]*>)?([^<]*)(?:</a>)?</td><td class="num">[^<]*</td>.*?<td class="desc">(.*?)</td></tr>', page):
        desc = re.sub(r'<br>', ' ', row.group(2))
        files.append((row.group(1), fold(row.group(1) + ' ' + desc + ' ' + area)))
def expected(query):
    words = [w for w in fold(query) if len(w) >= 2]
    return [n for n, ws in files if all(any(x.startswith(w) for x in ws) for w in words)]
server = serve('web')
base = 'http://127.0.0.1:%d/' % server.server_port
def shown(query, page=1):
    d = dom(base + 'search.html?q=' + urllib.parse.quote(query) + ('&p=%d' % page if page > 1 else ''))
    status = re.search(r'<p id="search-status" role="status">([^<]*)</p>', d).group(1)
    names = re.findall(r'<td class="name"><a href="[^"]*">([^<]*)</a></td>', d)
    return status, names, d
cases = ['editor', 'EDIT', 'edi mac', '\u00e9dition', 'edition', 'oeffnung', '\u00f6ffnung',
         'stra\u00dfe', 'strasse', 'grosse', 'aether encyc', 'arger', '\u00c4rger utilities',
         'zzzz', 'games edge', 'ed', 'e', 'number 11', 'lost']
for query in cases:
    want = expected(query)
    status, names, d = shown(query)
    words = [w for w in fold(query) if len(w) >= 2]
    if not words:
        assert 'Type a word' in status, (query, status)
        continue
    if not want:
        assert status.startswith('No file matches'), (query, status)
        assert names == [], (query, names)
        continue
    count = int(re.match(r'(\d+) files? match', status).group(1))
    assert count == len(want), (query, count, len(want), status)
    assert names == want[:50], (query, names[:5], want[:5])
# The second page of 121 editors, and the links of a result.
status, names, d = shown('editor', 2)
assert 'page 2 of 3' in status, status
assert names == expected('editor')[50:100], names[:3]
m = re.search(r'<td class="name"><a href="(area-2\.html#f(\d+))">ED51\.ZIP</a>', d)
assert m, d
assert '<td class="area"><a href="' + m.group(1) + '">Editors</a></td>' in d
row = open('web/area-2.html', encoding='utf-8').read()
assert 'id="f%s"><td class="name">ED51.ZIP' % m.group(2) in row
# Text is text: the description of a result holds its blanks as they are.
status, names, d = shown('blanks')
assert names == ['UNZ\u00c4.EXE'], names
server.shutdown()
print('ok')
)py");
}

// Every download link of the site, the page and the feed leads to the file on
// disk when the board's tree is served as it is: directories and files in
// another letter case than the records, a directory and a file named in raw
// CP437 bytes, a file named in UTF-8.
TEST(SiteSearch, EveryDownloadLinkResolvesOnTheServedTree) {
#ifdef _WIN32
  // Windows spells a directory as the look-up resolved it, and its web servers
  // match names without regard to case; a tree in raw CP437 has no Windows form.
  GTEST_SKIP() << "a POSIX tree served as its bytes";
#endif
  if (!testing_support::hasTool("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string text = testing_support::listsInLists(14) +
                           "area|1|Lower|FILES\\AREA001\\|10\n"
                           "file|F0000001.GIF|100|-1d|Lower case on disk|f0000001.gif\n"
                           "file|F0000002.ZIP|100|-1d|Lower case too|f0000002.zip\n"
                           "area|2|Bytes|FILES\\\\x8E\\x99\\|10\n"
                           "file|UNZ\\x8E.EXE|100|-1d|A raw CP437 name\n"
                           "area|3|Encoded|FILES\\UTF\\|10\n"
                           "file|\\x82T\\x82.ZIP|100|-1d|A UTF-8 name|\\xC3\\xA9t\\xC3\\xA9.zip\n";
  const Board board(text);
  // The tree as copied from DOS: the directories in lower case.
  namespace fs = std::filesystem;
  fs::rename(board.path("FILES/AREA001"), board.path("FILES/area001"));
  fs::rename(board.path("FILES"), board.path("files"));
  const auto result = board.run({"--site", "web", "--html", "page.html", "--atom", "feed.xml",
                                 "--base-url", "https://bbs.example/", "--download-url",
                                 "FILES=http://downloads.example/files/"});
  ASSERT_EQ(result.status, 0) << result.err;
  boardkit::writeFile(board.path("check.py"), "BROWSER = ''\n" + kServe + R"py(
import html
server = serve('.')
base = 'http://127.0.0.1:%d/files/' % server.server_port
links = []
for name in ['page.html', 'feed.xml'] + ['web/' + n for n in os.listdir('web') if n.endswith('.html')]:
    text = open(name, encoding='utf-8').read()
    links += [(name, html.unescape(u)) for u in re.findall(r'href="(http://downloads\.example/[^"]*)"', text)]
import json
bases = {a[0]: a[2] for a in json.load(open('web/search.json', encoding='utf-8'))['areas']}
for name in os.listdir('web'):
    if name.startswith('search-rows-'):
        for line in open('web/' + name, encoding='utf-8'):
            f = line.rstrip('\n').split('\t')
            if f[7].startswith('='): links.append((name, bases[int(f[0])] + f[7][1:]))
            elif f[7]: links.append((name, f[7]))
assert len(links) >= 4 * 3, links
table = open('web/search.json', encoding='utf-8').read()
assert 'http://downloads.example/files/area001/' in table, table
for where, url in links:
    local = base + url[len('http://downloads.example/files/'):]
    try:
        with urllib.request.urlopen(local) as reply:
            assert reply.status == 200 and len(reply.read()) == 100, (where, url)
    except urllib.error.HTTPError as e:
        raise AssertionError((where, url, e.code))
expect = {'http://downloads.example/files/area001/f0000001.gif',
          'http://downloads.example/files/%8E%99/UNZ%8E.EXE',
          'http://downloads.example/files/UTF/%C3%A9t%C3%A9.zip'}
assert expect <= {u for _, u in links}, sorted({u for _, u in links})
server.shutdown()
print('ok')
)py");
  const auto checked = runTool(board.root(), "python3 check.py");
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_TRUE(checked.out.ends_with("ok\n")) << checked.out;
}

}  // namespace
