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

// Text that a page or a feed would run or read as markup if it were not escaped.
inline const std::string kInjection = "<script>alert(1)</script> & \"quotes\"";

// A board whose texts hold markup, with a file list as small as shows it: two
// new files, area 1's newer than area 2's, both of the day of the build, which
// is new on any day, and an old one.
inline const std::string kMarkupBoard = listsInLists(14) +
                                        "area|1|Tricks <b>bold</b> & co|FILES\\|10\n"
                                        "desc|A comment </table><img src=x onerror=alert(2)>\n"
                                        "file|EVIL.ZIP|1000|today 12:00|" +
                                        kInjection +
                                        "\n"
                                        "desc|second line ]]> &amp; <!-- -->\n"
                                        "lost|GONE.ZIP|Gone & <i>lost</i>\n"
                                        "file|OLD.ZIP|5000|1992-03-03 10:15|Old & plain\n"
                                        "area|2|Plain|FILES\\|10\n"
                                        "file|PLAIN.TXT|10|today 06:00|Nothing special\n";

}  // namespace testing_support
