// Download links of real runs: the HTML page's file names and the Atom feed's
// enclosures, under the mappings of --download-url.
#include <gtest/gtest.h>

#include <ctime>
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

namespace {

using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScratchDir;

// The name on disk "été.zip": UTF-8 bytes where the host spells names in bytes,
// its CP437 form where the kit names files through code page 437.
#ifdef _WIN32
constexpr const char* kAccentedOnDisk = "\\x82t\\x82.zip";
#else
constexpr const char* kAccentedOnDisk = "\\xC3\\xA9t\\xC3\\xA9.zip";
#endif

// The directory "\x82T\x82" as the kit makes it and a link spells it: its CP437
// bytes where the host spells names in bytes, their UTF-8 form on Windows.
#ifdef _WIN32
constexpr const char* kAccentedDirectory = "%C3%A9T%C3%A9";
#else
constexpr const char* kAccentedDirectory = "%82T%82";
#endif

// Drive C is the board's own directory, and so the current drive: areas on it
// are named with the drive, without it and relative to the board.
const std::string kBoard = testing_support::listsInLists(14) +
                           "drive|C|.\n"
                           "drive|D|d\n"
                           "area|1|Files|C:\\FILES\\|10\n"
                           "file|A.ZIP|1000|-0d|New in files\n"
                           "file|MY*.ZIP|2000|-0d|Blanks on disk|my file & more.zip\n"
                           "lost|GONE.ZIP|Not on disk\n"
                           "area|2|Art|c:\\files\\art\\|10\n"
                           "file|PIC.GIF|1500|-0d|Art\n"
                           "area|3|Old art|C:\\FILES\\ART\\OLD\\|10\n"
                           "file|OLD.GIF|1000|-40d|Old art\n"
                           "area|4|Other|D:\\OTHER\\|10\n"
                           "file|PLAIN.ZIP|1000|-0d|No mapping\n"
                           "area|5|Rooted|\\FILES\\CD\\|10\n"
                           "file|CD.ZIP|1000|-0d|On the current drive\n"
                           "area|6|Relative|FILES\\REL\\|10\n"
                           "file|REL.ZIP|1000|-0d|Below the current directory\n"
                           "area|7|Accents|C:\\FILES\\\\x82T\\x82\\|10\n"
                           "file|\\x82T\\x82.ZIP|1000|-0d|Accented|" +
                           kAccentedOnDisk + "\n";

// The board of kBoard, built anew for each test.
class Board : public testing_support::BuiltBoard {
 public:
  Board() : BuiltBoard(kBoard) {}
};

const std::vector<std::string> kMappings = {
    "--download-url", "C:\\FILES=https://bbs.example/dl",
    "--download-url=c:\\Files\\ART\\=https://art.example/pics/"};

// The name cell of each file row of a page: the name, and the link it has.
std::map<std::string, std::string> namesAndLinks(const std::string& page) {
  static const std::regex cell(
      R"re(<td class="name">(?:<a href="([^"]*)">([^<]*)</a>|([^<]*))</td>)re");
  std::map<std::string, std::string> out;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), cell); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      out[m[2].str()] = m[1].str();
    } else {
      out[m[3].str()] = "";
    }
  }
  return out;
}

// The longest prefix wins, prefixes and area paths compare without regard to
// case and resolve alike (drive, current drive, relative), and what follows the
// prefix is percent-encoded UTF-8: blanks, "&", letters beyond ASCII.
TEST(DownloadLinks, FileNamesOfThePageLinkToTheirDownloads) {
  Board board;
  std::vector<std::string> args = {"--html", "files.html"};
  args.insert(args.end(), kMappings.begin(), kMappings.end());
  const RunResult result = board.run(args);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::map<std::string, std::string> expected = {
      {"A.ZIP", "https://bbs.example/dl/A.ZIP"},
      {"MY*.ZIP", "https://bbs.example/dl/my%20file%20%26%20more.zip"},
      {"GONE.ZIP", ""},
      {"PIC.GIF", "https://art.example/pics/PIC.GIF"},
      {"OLD.GIF", "https://art.example/pics/OLD/OLD.GIF"},
      {"PLAIN.ZIP", ""},
      {"CD.ZIP", "https://bbs.example/dl/CD/CD.ZIP"},
      {"REL.ZIP", "https://bbs.example/dl/REL/REL.ZIP"},
      {"\xC3\xA9T\xC3\xA9.ZIP",
       std::string("https://bbs.example/dl/") + kAccentedDirectory + "/%C3%A9t%C3%A9.zip"},
  };
  EXPECT_EQ(namesAndLinks(board.read("files.html")), expected);
}

// Without a mapping that covers a file the page is the page without links: a
// mapping of nothing changes no byte, and the links are all that the mappings
// add.
TEST(DownloadLinks, WithoutAMappingThePageStaysAsItWas) {
  Board board;
  ASSERT_EQ(board.run({"--html", "plain.html"}).status, 0);
  ASSERT_EQ(board.run({"--html", "none.html", "--download-url", "E:\\=http://e.example/"}).status,
            0);
  std::vector<std::string> args = {"--html", "linked.html"};
  args.insert(args.end(), kMappings.begin(), kMappings.end());
  ASSERT_EQ(board.run(args).status, 0);
  const std::string plain = board.read("plain.html");
  EXPECT_EQ(board.read("none.html"), plain);
  const std::string linked = board.read("linked.html");
  EXPECT_NE(linked, plain);
  EXPECT_EQ(std::regex_replace(linked, std::regex(R"(<a href="https://[^"]*">([^<]*)</a>)"), "$1"),
            plain);
}

// Each new file under a mapping has its download as the entry's enclosure,
// with its size in bytes; the others have none.
TEST(DownloadLinks, FeedEntriesEncloseTheirDownloads) {
  Board board;
  std::vector<std::string> args = {"--atom", "feed.xml", "--base-url", "https://bbs.example/"};
  args.insert(args.end(), kMappings.begin(), kMappings.end());
  const RunResult result = board.run(args);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string feed = board.read("feed.xml");
  static const std::regex entry(R"(<entry>[\s\S]*?</entry>)");
  static const std::regex title(R"(<title>[^<]*: ([^<]*)</title>)");
  static const std::regex enclosure(R"re(<link rel="enclosure" href="([^"]*)" length="(\d+)"/>)re");
  std::map<std::string, std::string> enclosures;
  for (auto it = std::sregex_iterator(feed.begin(), feed.end(), entry);
       it != std::sregex_iterator(); ++it) {
    const std::string text = it->str();
    std::smatch name;
    std::smatch link;
    ASSERT_TRUE(std::regex_search(text, name, title)) << text;
    enclosures[name[1].str()] =
        std::regex_search(text, link, enclosure) ? link[1].str() + " " + link[2].str() : "";
  }
  const std::map<std::string, std::string> expected = {
      {"A.ZIP", "https://bbs.example/dl/A.ZIP 1000"},
      {"MY*.ZIP", "https://bbs.example/dl/my%20file%20%26%20more.zip 2000"},
      {"PIC.GIF", "https://art.example/pics/PIC.GIF 1500"},
      {"PLAIN.ZIP", ""},
      {"CD.ZIP", "https://bbs.example/dl/CD/CD.ZIP 1000"},
      {"REL.ZIP", "https://bbs.example/dl/REL/REL.ZIP 1000"},
      {"\xC3\xA9T\xC3\xA9.ZIP",
       std::string("https://bbs.example/dl/") + kAccentedDirectory + "/%C3%A9t%C3%A9.zip 1000"},
  };
  EXPECT_EQ(enclosures, expected);
}

}  // namespace
