// The links between the pages of one of the web site's lists (an area's pages,
// the new files' pages): "Page K of N", the first, the previous, a window of
// pages around page K, the next and the last.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace dorantek {

// Appends the pager of page `page` of `pages` (the count; nullopt when it is not
// known, and then page + 1 when `more`, else `page`, is the last one linked),
// a `nav` labelled `label`. `name(k)` is the name of page k.
void appendPager(std::string& out, std::uint64_t page, std::optional<std::uint64_t> pages,
                 bool more, std::string_view label,
                 const std::function<std::string(std::uint64_t)>& name);

// How many of the web site's pages the records of FILEAREA.<area> make, counted
// ahead of the stream from the file as it lies now: its records that name a
// file, kSitePageFiles a page, at least one page. Nullopt when it cannot be read.
std::optional<std::uint64_t> countAreaPages(FileSystem& fileSystem, int area);

}  // namespace dorantek
