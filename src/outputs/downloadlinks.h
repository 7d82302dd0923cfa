// Where the board's files can be downloaded from: mappings of DOS directories to
// URLs, given on the command line as "DOSPREFIX=URL".
//
// A file lies under a prefix when its directory, resolved as the look-ups
// resolve DOS paths (drive letter, the current drive for a path without one, "\"
// and "/" alike, "." and ".." that never climb above a drive's root), starts
// with the prefix's directories, compared without regard to case. Its URL is the
// prefix's URL, the directories below the prefix and the name, each spelled as
// on disk (as the host resolves the directory; without a host to ask, as the
// DOS path spells them, CP437 as UTF-8), every byte outside the unreserved
// characters of RFC 3986 percent-encoded and "/" between the parts. So a board
// copied from DOS with its names in another case links to its files as a web
// server over the same tree sees them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "run/entry.h"

namespace dorantek {

class DownloadLinks {
 public:
  // One "DOSPREFIX=URL" mapping; false with `error` set when it is malformed:
  // no "=", an empty prefix or URL, wildcards in the prefix, a URL that is not
  // an absolute http: or https: one (isAbsoluteHttpUrl), or a prefix that
  // another mapping names already.
  bool add(std::string_view mapping, std::string& error);
  bool empty() const;
  // The prefixes as given, in the order they were added.
  std::vector<std::string> prefixes() const;

  // The current directory as a DOS path ("C:\BBS\"), which a prefix or a
  // directory without a drive lies on and a relative one starts from. Until it
  // is set, the root of a drive without a letter ("\"). The mappings added
  // before are resolved again.
  void setCurrentDirectory(std::string_view dosDirectory);

  // The host path of a DOS directory as the look-ups resolve it (ending in a
  // separator; nullopt when it does not resolve): the directories below a
  // prefix are then spelled as that path spells them. Each directory is asked
  // once (the answers are kept, shared by the copies of these links); any
  // thread may ask for URLs meanwhile.
  using HostSpelling = std::function<std::optional<std::string>(std::string_view dosDirectory)>;
  void setHostSpelling(HostSpelling spelling);

  // The download URL of a file in DOS directory `dosDirectory` (the area's path
  // as the program resolves it, drive and directories, e.g. "C:\FILES\ART\")
  // named on disk `hostName` (UTF-8): the longest matching prefix's URL + the
  // rest of the path with '/' + the name, percent-encoded; nullopt without a
  // mapping. Of two prefixes alike, the one added first wins.
  std::optional<std::string> urlFor(std::string_view dosDirectory, std::string_view hostName) const;

 private:
  struct Directory {
    char drive = 0;  // upper-case letter, or 0 for a drive without one
    std::vector<std::string> parts;
  };
  struct Mapping {
    std::string prefix;  // as given
    std::string url;     // percent-encoded, ending in "/"
    Directory directory;
  };

  // A directory as resolved: its parts view `dosPath` and the current
  // directory's parts.
  struct Resolved {
    char drive = 0;
    std::vector<std::string_view> parts;
  };
  Resolved resolve(std::string_view dosPath) const;
  static Directory owned(const Resolved& resolved);
  // The host path of `dosDirectory`, from the kept answers or the host.
  std::optional<std::string> hostPathOf(std::string_view dosDirectory) const;

  struct Spelled {
    HostSpelling spelling;
    std::mutex mutex;
    std::unordered_map<std::string, std::optional<std::string>> paths;
  };

  Directory current_;
  std::vector<Mapping> mappings_;
  std::shared_ptr<Spelled> spelled_;
};

// The download URL of the file that `entry` found on disk (a kFile entry) in the
// area whose path is `areaPath` (as stored), under `links`; nullopt for any
// other entry and for a file no mapping covers.
std::optional<std::string> downloadUrlOf(const DownloadLinks& links, std::string_view areaPath,
                                         const Entry& entry);

}  // namespace dorantek
