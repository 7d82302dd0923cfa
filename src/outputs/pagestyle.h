// The look and the filter shared by the HTML page and the web site: one
// stylesheet, responsive (on a narrow screen the rows of a file table become
// blocks, the header's box shrinks to the width), dark where the reader's
// system prefers it and plain on paper; and the small script that shows a
// filter field and hides the rows without the typed word. Every page works
// without the script.
#pragma once

#include <string_view>

namespace dorantek {

// The stylesheet: inline in the page, the file site.css of the site.
std::string_view pageStyle();

// The filter script: inline in the page, the file site.js of the site. It
// shows the element with id "filter" and, as a word is typed into the field
// "filter-word", hides every row of each "section.area" without it, and a
// section whose file rows are all hidden.
std::string_view filterScript();

}  // namespace dorantek
