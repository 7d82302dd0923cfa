// The command line. dorantek runs without arguments; the options switch on the
// outputs beyond the classic lists and set how the run works. An argument that
// begins with "-" and is no option here is a usage error; any other argument is
// ignored, as it always was.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/downloadlinks.h"

namespace dorantek {

// The FILE of an output that stands for the standard output.
inline constexpr std::string_view kStandardOutput = "-";

struct Options {
  bool help = false;     // --help, -h, -?, /?
  bool version = false;  // --version
  unsigned jobs = 0;     // -j N, --jobs N, --jobs=N; 0: one per CPU the process may use
  // Host paths of the further outputs; empty when not asked for.
  std::string utf8Directory;  // --utf8 DIR
  // FILE "-" (kStandardOutput) writes the output to the standard output, for
  // one of --html, --json, --atom and --report at most.
  std::string htmlPath;       // --html FILE
  std::string jsonPath;       // --json FILE
  std::string atomPath;       // --atom FILE
  std::string baseUrl;        // --base-url URL
  std::string reportPath;     // --report FILE ("-": the standard output)
  std::string siteDirectory;  // --site DIR
  std::string title;          // --title TEXT: the board's name, as given
  bool zip = false;           // --zip
  // --download-url DOSPREFIX=URL, as often as wanted: where the files can be
  // downloaded from, for the links of the page, the site and the feed.
  DownloadLinks downloadLinks;
  // The arguments that are no option (they do not begin with "-"), in order:
  // ignored, as they always were, each with a warning.
  std::vector<std::string> ignored;

  // Whether an output goes to the standard output.
  bool usesStandardOutput() const;
};

// The options of `args` (without the program name), left to right. A help or
// version argument ends the parsing there. Returns nullopt with `error` set to a
// one-line message (without the program's name) for an unknown option, a value
// that is missing, invalid or not wanted, or two outputs on the standard output.
std::optional<Options> parseOptions(std::span<const std::string_view> args, std::string& error);

// The text of --help: the synopsis and a line or more for each option.
std::string_view usageText();

}  // namespace dorantek
