#include "app/options.h"

#include <charconv>
#include <utility>
#include <vector>

#include "app/registry.h"
#include "core/textutil.h"
#include "outputs/textescape.h"

namespace dorantek {

namespace {

// A positive job count, at most a sane bound.
std::optional<unsigned> parseJobs(std::string_view text) {
  // The error message in parseOptions spells this bound out as 1024, so the two have to change
  // together.
  constexpr unsigned kMaxJobs = 1024;
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that is no digit, so "4x" leaves ptr short of the end
  // and is refused; an empty text or an overflow sets ec. Zero is refused because Options::jobs
  // uses it for "one per CPU".
  if (ec != std::errc() || ptr != end || value == 0 || value > kMaxJobs) return std::nullopt;
  return value;
}

// The row of the option spelt `name`, or null.
const OptionRow* findOption(std::string_view name) {
  for (const OptionRow& row : optionTable()) {
    if (row.isNamed(name)) return &row;
  }
  return nullptr;
}

// The short name that `arg` begins with, when it is one of an option that takes
// a value written straight after it ("-j4"), or nothing.
std::string_view shortNameBefore(std::string_view arg) {
  // A bare "-j" is left out here, so that its value comes from the next argument.
  if (arg.starts_with("--") || arg.size() <= 2) return {};
  const OptionRow* row = findOption(arg.substr(0, 2));
  if (row == nullptr || row->value == OptionValue::kNone) return {};
  return arg.substr(0, 2);
}

}  // namespace

std::optional<Options> parseOptions(std::span<const std::string_view> args, std::string& error) {
  Options options;
  // The value each option of one value took, for telling one given twice.
  std::vector<std::pair<const OptionRow*, std::string_view>> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (const OptionRow* row = findOption(arg); row != nullptr && row->endsParsing) {
      options.*row->flag = true;
      return options;
    }
    // Any other argument that is not an option is ignored, as it always was.
    if (!arg.starts_with("-")) {
      options.ignored.emplace_back(arg);
      continue;
    }

    // "--name=value" or "--name value"; a short name takes "-j N" or "-jN".
    std::string_view name = arg;
    std::optional<std::string_view> value;
    if (const std::size_t eq = arg.find('=');
        arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (const std::string_view shortName = shortNameBefore(arg); !shortName.empty()) {
      name = shortName;
      value = arg.substr(shortName.size());
    }
    const OptionRow* row = findOption(name);
    if (row == nullptr) {
      error = "unknown option " + quotedText(arg) + ".";
      return std::nullopt;
    }
    if (row->value == OptionValue::kNone) {
      if (value) {
        error = "option " + quotedText(name) + " takes no value.";
        return std::nullopt;
      }
      options.*row->flag = true;
      continue;
    }
    if (!value && i + 1 < args.size()) value = args[++i];
    // A second value would silently replace the first (a second page, a second
    // feed on the standard output): the command line says one thing or is wrong.
    const auto givenOnce = [&] {
      for (const auto& [earlier, earlierValue] : given) {
        if (earlier != row) continue;
        error = "option " + quotedText(name) + " is given twice: " + quotedText(earlierValue) +
                " and " + quotedText(*value) + ".";
        return false;
      }
      given.emplace_back(row, *value);
      return true;
    };
    if (row->value == OptionValue::kThreads) {
      if (!value || value->empty()) {
        error = "option " + quotedText(name) + " needs a value.";
        return std::nullopt;
      }
      const auto jobs = parseJobs(*value);
      if (!jobs) {
        error = "option " + quotedText(name) + " needs a number of threads from 1 to 1024, not " +
                quotedText(*value) + ".";
        return std::nullopt;
      }
      if (!givenOnce()) return std::nullopt;
      options.*row->count = *jobs;
      continue;
    }
    // A value that reads as another option is a forgotten value.
    if (!value || value->empty() || value->starts_with("--")) {
      error = "option " + quotedText(name) + " needs a value.";
      return std::nullopt;
    }
    if (row->value == OptionValue::kUrl && !isAbsoluteHttpUrl(*value)) {
      error = "option " + quotedText(name) + " needs an absolute http: or https: URL, not " +
              quotedText(*value) + ".";
      return std::nullopt;
    }
    if (row->take != nullptr) {
      if (std::string why; !row->take(options, *value, why)) {
        error = "option " + quotedText(name) + " needs " + std::string(row->valueName) + ": " +
                why + ".";
        return std::nullopt;
      }
      continue;
    }
    if (!givenOnce()) return std::nullopt;
    options.*row->text = std::string(*value);
  }

  // The standard output takes one document at most.
  std::string_view onStandardOutput;
  for (const OptionRow& row : optionTable()) {
    if (row.value != OptionValue::kFile || options.*row.text != kStandardOutput) continue;
    if (!onStandardOutput.empty()) {
      error = "options " + quotedText(onStandardOutput) + " and " + quotedText(row.name) +
              " cannot both write to the standard output (\"-\").";
      return std::nullopt;
    }
    onStandardOutput = row.name;
  }
  return options;
}

bool Options::usesStandardOutput() const {
  for (const OptionRow& row : optionTable()) {
    if (row.value == OptionValue::kFile && this->*row.text == kStandardOutput) return true;
  }
  return false;
}

std::string_view usageText() {
  static const std::string text = [] {
    // The synopsis wraps before column 80, under the first option: the options
    // given once, then from a line of their own those that may be repeated,
    // then those that end the parsing.
    constexpr std::size_t kWidth = 79;
    constexpr std::string_view kLead = "Usage: dorantek";
    std::string out(kLead);
    std::size_t lineStart = 0;
    const auto rank = [](const OptionRow& row) {
      return row.endsParsing ? 2 : row.take != nullptr ? 1 : 0;
    };
    for (const int part : {0, 1, 2}) {
      bool partBegins = part != 0;
      for (const OptionRow& row : optionTable()) {
        if (row.synopsis.empty() || rank(row) != part) continue;
        if (partBegins || out.size() - lineStart + 1 + row.synopsis.size() > kWidth) {
          out += '\n';
          lineStart = out.size();
          out.append(kLead.size(), ' ');
        }
        partBegins = false;
        out.append(" ").append(row.synopsis);
      }
    }
    out +=
        "\n"
        "\n"
        "Compiles the file lists of a bulletin-board system. Run it in the board's\n"
        "directory: it reads Dorantek.cfg, Filearea.bbs and every FILEAREA.<n>, looks\n"
        "each listed file up on disk and writes the all-files list, the new-files list,\n"
        "the summary and the directory list named in Dorantek.cfg.\n"
        "\n"
        "Options:\n";
    // Each help line after a column of the option's name.
    constexpr std::size_t kColumn = 17;
    for (const OptionRow& row : optionTable()) {
      if (row.label.empty()) continue;
      std::string line = "  " + std::string(row.label);
      if (row.label.size() < kColumn) {
        line.append(kColumn - row.label.size(), ' ');
      } else {
        out.append(line).push_back('\n');
        line.assign(2 + kColumn, ' ');
      }
      for (std::size_t at = 0; at <= row.help.size();) {
        std::size_t end = row.help.find('\n', at);
        if (end == std::string_view::npos) end = row.help.size();
        out.append(line).append(row.help.substr(at, end - at)).push_back('\n');
        line.assign(2 + kColumn, ' ');
        at = end + 1;
      }
    }
    out +=
        "\n"
        "FILE and DIR are host paths. A FILE of - writes that output to the standard\n"
        "output (one output at most). URL is an absolute http: or https: URL. An\n"
        "option with a value may be given once; --download-url as often as wanted.\n"
        "\n"
        "Every list and output is written under a hidden temporary name beside it,\n"
        "flushed to disk and renamed when the run is complete; a stopped run leaves\n"
        "the previous one. The temporary names are kept in .dorantek-temporaries,\n"
        "so that the next run removes what a killed one left. A stop request that\n"
        "comes once the renames have begun is taken after them (exit status 0).\n"
        "A run locks the board through .dorantek-lock in its directory.\n"
        "\n"
        "Drive letters in paths (C:\\FILES\\) map to host directories through the\n"
        "environment variables DORANTEK_DRIVE_C, DORANTEK_DRIVE_D, ...\n"
        "\n"
        "Exit status: 0 done; 1 a numbered message (bad or missing Dorantek.cfg,\n"
        "Filearea.bbs, header, footer, no FILEAREA.<n>) or a bad option; 2, 3, 5, 100,\n"
        "101 a failed file operation (file not found, path not found, access denied,\n"
        "read error, write error; 5 also when a list would overwrite an input or another\n"
        "list, or when another run is compiling the same board); 8 not enough memory;\n"
        "129 hang-up; 143 terminated; 255 interrupted.\n"
        "\n"
        "The manual page dorantek(1) describes the eleven lines of Dorantek.cfg.\n";
    return out;
  }();
  return text;
}

}  // namespace dorantek
