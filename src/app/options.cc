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
    if (arg == "--zip") {
      options.zip = true;
      continue;
    }

    // "--name=value" or "--name value"; "-j" takes its value the second way only.
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const std::size_t eq = arg.find('=');
        arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const auto takeValue = [&]() -> std::optional<std::string_view> {
      if (value) return value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };

    if (name == "-j" || name == "--jobs") {
      const auto text = takeValue();
      const auto jobs = text ? parseJobs(*text) : std::nullopt;
      if (!jobs) {
        error = std::string(name) + " needs a number of threads from 1 to 1024" +
                (text ? ", not \"" + std::string(*text) + "\"." : ".");
        return std::nullopt;
      }
      options.jobs = *jobs;
      continue;
    }
    for (const Valued& option : valued) {
      if (name != option.name) continue;
      const auto text = takeValue();
      // A value that reads as another option is a forgotten value.
      if (!text || text->empty() || text->starts_with("--")) {
        error = std::string(name) + " needs a value.";
        return std::nullopt;
      }
      *option.target = std::string(*text);
    }
    // Anything else is ignored.
  }
  return options;
}

}  // namespace dorantek
