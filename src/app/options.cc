#include "app/options.h"

#include <charconv>

namespace dorantek {

namespace {

bool isHelpArgument(std::string_view arg) {
  return arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?";
}

// A positive job count, at most a sane bound.
std::optional<unsigned> parseJobs(std::string_view text) {
  constexpr unsigned kMaxJobs = 1024;
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value == 0 || value > kMaxJobs) return std::nullopt;
  return value;
}

// Whether option `name` names one output file, which "-" may put on the
// standard output.
bool takesFile(std::string_view name) {
  return name == "--html" || name == "--json" || name == "--atom" || name == "--report";
}

}  // namespace

std::optional<Options> parseOptions(std::span<const std::string_view> args, std::string& error) {
  Options options;
  struct Valued {
    std::string_view name;
    std::string* target;
  };
  const Valued valued[] = {
      {"--utf8", &options.utf8Directory}, {"--html", &options.htmlPath},
      {"--json", &options.jsonPath},      {"--atom", &options.atomPath},
      {"--base-url", &options.baseUrl},   {"--report", &options.reportPath},
      {"--site", &options.siteDirectory}, {"--title", &options.title},
  };
  const auto quoted = [](std::string_view text) {
    std::string out(1, '"');
    out.append(text).push_back('"');
    return out;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (isHelpArgument(arg)) {
      options.help = true;
      return options;
    }
    if (arg == "--version") {
      options.version = true;
      return options;
    }
    // Any other argument that is not an option is ignored, as it always was.
    if (!arg.starts_with("-")) continue;

    // "--name=value" or "--name value"; "-j" takes "-j N" or "-jN".
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const std::size_t eq = arg.find('=');
        arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (arg.starts_with("-j") && arg.size() > 2) {
      name = arg.substr(0, 2);
      value = arg.substr(2);
    }
    const auto takeValue = [&]() -> std::optional<std::string_view> {
      if (value) return value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };

    // (--help and --version without a value have ended the parsing above.)
    if (name == "--zip" || name == "--help" || name == "--version") {
      if (value) {
        error = "option " + quoted(name) + " takes no value.";
        return std::nullopt;
      }
      options.zip = true;
      continue;
    }
    if (name == "-j" || name == "--jobs") {
      const auto text = takeValue();
      if (!text || text->empty()) {
        error = "option " + quoted(name) + " needs a value.";
        return std::nullopt;
      }
      const auto jobs = parseJobs(*text);
      if (!jobs) {
        error = "option " + quoted(name) + " needs a number of threads from 1 to 1024, not " +
                quoted(*text) + ".";
        return std::nullopt;
      }
      options.jobs = *jobs;
      continue;
    }
    if (name == "--download-url") {
      const auto text = takeValue();
      if (!text || text->empty() || text->starts_with("--")) {
        error = "option " + quoted(name) + " needs a value.";
        return std::nullopt;
      }
      std::string why;
      if (!options.downloadLinks.add(*text, why)) {
        error = "option " + quoted(name) + " needs DOSPREFIX=URL: " + why + ".";
        return std::nullopt;
      }
      continue;
    }
    const Valued* option = nullptr;
    for (const Valued& candidate : valued) {
      if (name == candidate.name) option = &candidate;
    }
    if (option == nullptr) {
      error = "unknown option " + quoted(arg) + ".";
      return std::nullopt;
    }
    const auto text = takeValue();
    // A value that reads as another option is a forgotten value.
    if (!text || text->empty() || text->starts_with("--")) {
      error = "option " + quoted(name) + " needs a value.";
      return std::nullopt;
    }
    *option->target = std::string(*text);
  }

  // The standard output takes one document at most.
  std::string_view onStandardOutput;
  for (const Valued& option : valued) {
    if (*option.target != kStandardOutput || !takesFile(option.name)) continue;
    if (!onStandardOutput.empty()) {
      error = "options " + quoted(onStandardOutput) + " and " + quoted(option.name) +
              " cannot both write to the standard output (\"-\").";
      return std::nullopt;
    }
    onStandardOutput = option.name;
  }
  return options;
}

bool Options::usesStandardOutput() const {
  return htmlPath == kStandardOutput || jsonPath == kStandardOutput ||
         atomPath == kStandardOutput || reportPath == kStandardOutput;
}

}  // namespace dorantek
