// How the web site splits its lists into pages, and what it names them: an
// area's files, found or lost, in pages of at most kSitePageFiles, a file's
// continuation lines and the comments before it on the file's page; the new
// files the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dorantek {

inline constexpr std::uint64_t kSitePageFiles = 1000;

// "area-<N>.html", then "area-<N>-2.html", ... (`page` from 1).
std::string siteAreaPage(int area, std::uint64_t page);
// "new.html", then "new-2.html", ...
std::string siteNewPage(std::uint64_t page);

// The page of each file of an area, told its files in order.
class SitePaging {
 public:
  void areaBegins() {
    page_ = 1;
    files_ = 0;
  }
  // The page of the next file (found or lost) of the area.
  std::uint64_t fileRow() {
    if (files_ == kSitePageFiles) {
      ++page_;
      files_ = 0;
    }
    ++files_;
    return page_;
  }
  // The page the last file went to.
  std::uint64_t page() const { return page_; }

 private:
  std::uint64_t page_ = 1;
  std::uint64_t files_ = 0;
};

}  // namespace dorantek
