// The names the web site makes and reads back from its manifest, and the text
// of the command line taken as UTF-8 or CP437.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "outputs/sitemanifest.h"
#include "outputs/sitepaging.h"
#include "outputs/textescape.h"
#include "platform/host_platform.h"

namespace {

using namespace dorantek;

// Only names of the site's own forms are ever taken from a manifest: a later
// run removes what it lists and this run did not make.
TEST(SiteNames, OnlyTheSitesOwnFormsAreTakenFromTheManifest) {
  struct Case {
    std::string_view name;
    bool ours;
  };
  const Case cases[] = {
      {"index.html", true},
      {"site.css", true},
      {"site.js", true},
      {"new.html", true},
      {"new-2.html", true},
      {"new-1000.html", true},
      {"area-1.html", true},
      {"area-200.html", true},
      {"area-7-2.html", true},
      {"area-7-15.html", true},
      {"new-1.html", false},
      {"area-7-1.html", false},
      {"area-07.html", false},
      {"new-02.html", false},
      {"area-.html", false},
      {"area-7-.html", false},
      {"area-7.htm", false},
      {"area-7.html.tmp", false},
      {"../index.html", false},
      {"sub/area-1.html", false},
      {"area-1.html/x", false},
      {"Index.html", false},
      {"notes.html", false},
      {".dorantek-site", false},
      {"", false},
      {"new.html\\x", false},
      {"area-1x.html", false},
      {"newer.html", false},
      {"search.html", true},
      {"search.json", true},
      {"search-words-0.txt", true},
      {"search-sets-12.txt", true},
      {"search-rows-399.txt", true},
      {"search-rows-00.txt", false},
      {"search-rows-01.txt", false},
      {"search-rows-.txt", false},
      {"search-rows-1.txt.tmp", false},
      {"search-other-1.txt", false},
      {"search.js", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSiteFileName(c.name), c.ours) << c.name;
}

// Every name the site gives its pages is one the manifest takes back.
TEST(SiteNames, PageNamesAreOfTheSitesForms) {
  EXPECT_EQ(siteAreaPage(7, 1), "area-7.html");
  EXPECT_EQ(siteAreaPage(200, 12), "area-200-12.html");
  EXPECT_EQ(siteNewPage(1), "new.html");
  EXPECT_EQ(siteNewPage(3), "new-3.html");
  for (std::uint64_t page = 1; page <= 20; ++page) {
    EXPECT_TRUE(isSiteFileName(siteAreaPage(1, page))) << page;
    EXPECT_TRUE(isSiteFileName(siteNewPage(page))) << page;
  }
}

// A page takes 1,000 files; the next file starts the next page.
TEST(SiteNames, PagesHoldAThousandFiles) {
  SitePaging paging;
  paging.areaBegins();
  for (int file = 1; file <= 1000; ++file) ASSERT_EQ(paging.fileRow(), 1u) << file;
  EXPECT_EQ(paging.fileRow(), 2u);
  paging.areaBegins();
  EXPECT_EQ(paging.fileRow(), 1u);
}

// A title that is UTF-8 stays as it is; any other bytes are CP437.
TEST(TitleText, ValidUtf8StaysAndOtherBytesAreCp437) {
  struct Case {
    std::string_view text;
    bool utf8;
    std::string_view markup;
  };
  const Case cases[] = {
      {"Plain & <b>", true, "Plain &amp; &lt;b&gt;"},
      {"\xC3\x9C"
       "ber",
       true,
       "\xC3\x9C"
       "ber"},                                         // Ü
      {"\xE2\x82\xAC", true, "\xE2\x82\xAC"},          // €
      {"\xF0\x9F\x93\x81", true, "\xF0\x9F\x93\x81"},  // a folder, four bytes
      {"\x9A"
       "ber",
       false,
       "\xC3\x9C"
       "ber"},                                                              // CP437 Ü
      {"\xC3", false, "\xE2\x94\x9C"},                                      // cut short: CP437 ├
      {"\xC0\xAF", false, "\xE2\x94\x94\xC2\xBB"},                          // overlong
      {"\xED\xA0\x80", false, "\xCF\x86\xC3\xA1\xC3\x87"},                  // a surrogate
      {"\xF4\x90\x80\x80", false, "\xE2\x8C\xA0\xC3\x89\xC3\x87\xC3\x87"},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidUtf8(c.text), c.utf8) << c.text;
    std::string out;
    appendArgumentAsMarkup(out, c.text);
    EXPECT_EQ(out, c.markup) << c.text;
  }
}

}  // namespace
