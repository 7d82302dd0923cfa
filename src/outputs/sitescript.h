// The web site's script, site.js: the filter of a page (pagestyle.h) and the
// search of the whole board.
//
// The search box (the form with id "search") is shown only by the script; on
// the search page (search.html, which has the element with id "results") it
// reads the index (searchindex.h) as the caller types: the words typed are
// folded as the index folds them (case, accents, "ß" as "ss", "æ" as "ae"),
// words of one character are left out, and a file matches when each word
// begins one of the words of its name, description or area's name. The
// matching files are shown in list order, 50 a page, with their count, each
// linking to its download (where it has one) and its row. Every text is put
// into the page as text. Opened from a file, where the browser does not let a
// page read files, the box says that the search needs the site to be served.
#pragma once

#include <string_view>

namespace dorantek {

std::string_view siteScript();

}  // namespace dorantek
