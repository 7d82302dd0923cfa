// Board descriptions (in mkboard's directive format) shared by end-to-end tests.
#pragma once

#include <string>

namespace testing_support {

// The opening of a board description: a configuration listing levels up to 100
// with a new-files window of `newDays`, the four lists in LISTS\, a one-line
// header and footer. Areas follow.
inline std::string listsInLists(int newDays) {
  return "cfg|100\ncfg|" + std::to_string(newDays) +
         "\n"
         "cfg|ALLFILES.TXT\ncfg|DIRLIST.TXT\ncfg|NEWFILES.TXT\ncfg|SUMMARY.TXT\n"
         "cfg|HEADER.TXT\ncfg|FOOTER.TXT\ncfg|LISTS\\\ncfg|LISTS\\\ncfg|LISTS\\\n"
         "header|Header\nfooter|Footer\nmkdir|LISTS\n";
}

}  // namespace testing_support
