// The command line. dorantek runs without arguments; the options switch on the
// outputs beyond the classic lists and set how the run works. Unknown arguments
// are ignored, as they always were.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dorantek {

struct Options {
  bool help = false;     // --help, -h, -?, /?
  bool version = false;  // --version
  unsigned jobs = 0;     // -j N, --jobs N, --jobs=N; 0: one per CPU the process may use
  // Host paths of the further outputs; empty when not asked for.
  std::string utf8Directory;  // --utf8 DIR
  std::string htmlPath;       // --html FILE
  std::string jsonPath;       // --json FILE
  std::string atomPath;       // --atom FILE
  std::string baseUrl;        // --base-url URL
  std::string reportPath;     // --report FILE ("-": the standard output)
  bool zip = false;           // --zip
};

// The options of `args` (without the program name). A help or version argument
// ends the parsing there. Returns nullopt with `error` set to a one-line message
// when an option's value is missing or invalid.
std::optional<Options> parseOptions(std::span<const std::string_view> args, std::string& error);

}  // namespace dorantek
