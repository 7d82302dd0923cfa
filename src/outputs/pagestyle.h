// The look and the filter shared by the HTML page and the web site: one
// stylesheet, responsive (on a narrow screen the rows of a file table become
// blocks, the header's box shrinks to the width), dark where the reader's
// system prefers it and plain on paper; and the small script that shows a
// filter field and hides the rows without the typed word. Every page works
// without the script.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dorantek {

// The stylesheet: inline in the page, the file site.css of the site.
std::string_view pageStyle();

// The class that sizes a header's or footer's box (a `pre`) of CP437 `lines` to
// its own width: its font shrinks with a narrow screen down to a readable
// size, and the box scrolls below that. "w8" to "w160" by the longest line's
// columns, rounded up to 8.
std::string textWidthClass(const std::vector<std::string>& lines);

// The filter script: inline in the page, part of the file site.js of the site.
// It shows the element with id "filter" and, as a word is typed into the field
// "filter-word", hides every row of each "section.area" without it, and a
// section whose file rows are all hidden unless the field stands in it; when
// nothing is left it says so below the field ("No files on this page match"),
// with a link to the search of the whole board where the page has one.
std::string_view filterScript();

}  // namespace dorantek
