// Download links: which mapping a file's directory falls under, and the URL made
// of it.
#include "outputs/downloadlinks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace dorantek {
namespace {

DownloadLinks linksOf(std::vector<std::string_view> mappings, std::string_view current = {}) {
  DownloadLinks links;
  if (!current.empty()) links.setCurrentDirectory(current);
  for (const std::string_view mapping : mappings) {
    std::string error;
    EXPECT_TRUE(links.add(mapping, error)) << mapping << ": " << error;
  }
  return links;
}

TEST(DownloadLinks, UrlsOfFilesUnderTheMappings) {
  const DownloadLinks links = linksOf({
      "C:\\FILES=https://bbs.example/files",
      "c:\\files\\art\\=https://art.example/",
      "D:=http://d.example/all/",
      "\\CD=http://cd.example/",
      "E:\\X\\..\\Y\\.\\Z=http://e.example/",
  });
  struct Case {
    std::string_view directory;
    std::string_view name;
    std::optional<std::string_view> url;
  };
  const Case cases[] = {
      {"C:\\FILES\\", "A.ZIP", "https://bbs.example/files/A.ZIP"},
      {"C:\\FILES\\GAMES\\DOOM\\", "doom.zip", "https://bbs.example/files/GAMES/DOOM/doom.zip"},
      // The longest prefix wins, whatever the order or letter case of either.
      {"c:\\Files\\Art\\", "a.gif", "https://art.example/a.gif"},
      {"C:/FILES//ART/OLD/", "b.gif", "https://art.example/OLD/b.gif"},
      {"C:\\FILES\\ARTWORK\\", "c.gif", "https://bbs.example/files/ARTWORK/c.gif"},
      {"C:\\FILES\\GAMES\\..\\ART\\", "d.gif", "https://art.example/d.gif"},
      {"C:\\..\\FILES\\", "e.zip", "https://bbs.example/files/e.zip"},
      {"D:", "f.zip", "http://d.example/all/f.zip"},
      {"E:\\Y\\Z\\", "g.zip", "http://e.example/g.zip"},
      {"E:\\X\\Z\\", "g.zip", std::nullopt},
      // Without a current directory, a path without a drive lies on a drive
      // without a letter.
      {"\\CD\\UTIL\\", "h.zip", "http://cd.example/UTIL/h.zip"},
      {"C:\\CD\\", "h.zip", std::nullopt},
      {"C:\\", "i.zip", std::nullopt},
      {"C:\\FIL\\", "i.zip", std::nullopt},
      {"F:\\FILES\\", "j.zip", std::nullopt},
      // Spaces, reserved characters and bytes beyond ASCII are percent-encoded:
      // the directories are CP437, the name on disk UTF-8 already.
      {"C:\\FILES\\MY STUFF\\", "a b&c.zip", "https://bbs.example/files/MY%20STUFF/a%20b%26c.zip"},
      {"C:\\FILES\\\x82T\x82\\", "\xc3\xa9t\xc3\xa9.zip",
       "https://bbs.example/files/%C3%A9T%C3%A9/%C3%A9t%C3%A9.zip"},
      {"C:\\FILES\\\x80\\", "x#?%.zip", "https://bbs.example/files/%C3%87/x%23%3F%25.zip"},
  };
  for (const Case& c : cases) {
    const auto url = links.urlFor(c.directory, c.name);
    EXPECT_EQ(url, c.url) << c.directory << c.name;
  }
}

// Letters of code page 437 beyond ASCII fold as the look-ups fold them.
TEST(DownloadLinks, PrefixesMatchWithoutRegardToCase) {
  const DownloadLinks links = linksOf({"C:\\\x80\x8e\\=http://x/"});
  EXPECT_EQ(links.urlFor("C:\\\x87\x84\\", "a"), "http://x/a");
  EXPECT_EQ(links.urlFor("C:\\\x87\x85\\", "a"), std::nullopt);
}

TEST(DownloadLinks, PathsWithoutADriveStartFromTheCurrentDirectory) {
  struct Case {
    std::string_view prefix;
    std::string_view directory;
    std::optional<std::string_view> url;
  };
  const Case cases[] = {
      {"\\FILES", "C:\\FILES\\A\\", "http://x/A/f"},
      {"C:\\FILES", "\\FILES\\A\\", "http://x/A/f"},
      {"FILES", "C:\\BBS\\FILES\\", "http://x/f"},
      {"C:\\BBS", "FILES\\A\\", "http://x/FILES/A/f"},
      {"C:\\", "..\\..\\..\\UP\\", "http://x/UP/f"},
      {"\\FILES", "D:\\FILES\\", std::nullopt},
      {"FILES", "C:\\FILES\\", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string mapping(c.prefix);
    mapping += "=http://x";
    // Mappings given before and after the current directory is known alike.
    DownloadLinks before = linksOf({mapping});
    before.setCurrentDirectory("C:\\BBS\\");
    const DownloadLinks after = linksOf({mapping}, "C:\\BBS\\");
    EXPECT_EQ(before.urlFor(c.directory, "f"), c.url) << c.prefix << " " << c.directory;
    EXPECT_EQ(after.urlFor(c.directory, "f"), c.url) << c.prefix << " " << c.directory;
  }
}

TEST(DownloadLinks, MalformedMappingsAreRefused) {
  DownloadLinks links;
  std::string error;
  ASSERT_TRUE(links.add("C:\\FILES\\=http://x/", error));
  for (const std::string_view mapping :
       {"C:\\FILES", "=http://x/", "C:\\FILES\\A=", "C:\\*=u", "C:\\F?LES=u", "c:/files=http://y/",
        "C:\\=javascript:alert(1)//", "D:\\=/files/", "D:\\=http:/x/", "D:\\=http://x/a b"}) {
    error.clear();
    EXPECT_FALSE(links.add(mapping, error)) << mapping;
    EXPECT_FALSE(error.empty()) << mapping;
  }
  EXPECT_EQ(links.urlFor("C:\\FILES\\", "a"), "http://x/a");
  EXPECT_EQ(links.urlFor("D:\\", "a"), std::nullopt);
  // A URL a browser would not fetch the file from is told as such.
  error.clear();
  EXPECT_FALSE(links.add("C:\\=javascript:alert(1)//", error));
  EXPECT_EQ(error, "the URL \"javascript:alert(1)//\" is not an absolute http: or https: URL");
  EXPECT_TRUE(DownloadLinks().empty());
  EXPECT_FALSE(links.empty());
  EXPECT_EQ(DownloadLinks().urlFor("C:\\", "a"), std::nullopt);
}

// The URL as given keeps its own escapes and reserved characters; a byte a URL
// may not hold is encoded.
TEST(DownloadLinks, TheGivenUrlStaysAUrl) {
  const DownloadLinks links = linksOf({"C:\\=http://h.example:8080/a%20b/\xc3\xa9{x}?"});
  EXPECT_EQ(links.urlFor("C:\\", "n"), "http://h.example:8080/a%20b/%C3%A9%7Bx%7D?/n");
}

}  // namespace
}  // namespace dorantek
