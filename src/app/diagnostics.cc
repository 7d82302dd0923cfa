#include "app/diagnostics.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bbsdata/arearecord.h"
#include "config/boardlock.h"
#include "core/textutil.h"
#include "run/interrupts.h"

namespace dorantek {

namespace {

constexpr std::string_view kPrefix = "dorantek: ";

// The host's words as they end a sentence: no line end, no full stop of their own.
std::string trimmedReason(std::string reason) {
  // Strips in any order until another character ends the text: "Disk full.\r\n" becomes "Disk
  // full". A reason made only of these characters comes out empty.
  while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n' ||
                             reason.back() == '\r' || reason.back() == ' ')) {
    reason.pop_back();
  }
  return reason;
}

bool hasDrive(std::string_view dosPath) { return dosPath.size() >= 2 && dosPath[1] == ':'; }

// The host path of `dosPath` beside it: "HOST (DOS)", or the one name when the
// two agree or the host path cannot be told.
std::string shownPath(const std::optional<std::string>& host, std::string_view dosPath) {
  if (!host || *host == dosPath) return std::string(dosPath);
  return *host + " (" + std::string(dosPath) + ")";
}

// Why a failure on `dosPath` happened: the unmapped drive, or the host's words,
// or the DOS number in words.
std::string reasonFor(const Stop& stop, int error, const std::optional<std::string>& host,
                      std::string_view dosPath) {
  // Tested before the stop's own reason, because an unmapped drive explains the failure better
  // than the error that followed from it. Callers without a path pass an empty one, which has no
  // drive and falls through.
  if (!host && hasDrive(dosPath)) {
    // Clearing bit 0x20 makes an ASCII letter upper case: 'c' (0x63) becomes 'C' (0x43).
    const auto letter = static_cast<char>(dosPath[0] & ~0x20);
    return std::string("Drive ") + letter + ": is not mapped";
  }
  if (!stop.reason.empty()) return trimmedReason(stop.reason);
  return dosErrorWords(error);
}

// The directory of `path`, a host path as hostPathOf spells it.
std::string directoryOf(const std::string& path) {
#ifdef _WIN32
  const std::size_t slash = path.find_last_of("\\/");
  // A drive's root keeps its separator: "C:\".
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);
#else
  const std::size_t slash = path.find_last_of('/');
#endif
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string ioFailureLine(FileSystem& fileSystem, const Stop& stop) {
  const std::size_t space = stop.location.find(' ');
  if (space == std::string::npos) {
    return std::string(kPrefix) + stop.location +
           " failed: " + reasonFor(stop, stop.code, std::nullopt, {}) + ".\n";
  }
  const std::string verb = stop.location.substr(0, space);
  const std::string name = stop.location.substr(space + 1);
  if (name == "scratch file") {
    return std::string(kPrefix) + "cannot " + verb +
           " the run's scratch file: " + reasonFor(stop, stop.code, std::nullopt, {}) + ".\n";
  }
  switch (stop.file) {
    case FailedFile::kDosPath:
      break;
    case FailedFile::kStandardOutputStream:
      return std::string(kPrefix) + "cannot " + verb +
             " the standard output: " + reasonFor(stop, stop.code, std::nullopt, {}) + ".\n";
    case FailedFile::kHostPath:
      // Named as given on the command line, beside the file the host took it
      // for: no drive letter maps it.
      return std::string(kPrefix) + "cannot " + verb + " " +
             shownPath(fileSystem.absoluteHostPathOf(name), name) + ": " +
             reasonFor(stop, stop.code, std::nullopt, {}) + ".\n";
  }
  const std::optional<std::string> host = hostPathOf(fileSystem, name);
  return std::string(kPrefix) + "cannot " + verb + " " + shownPath(host, name) + ": " +
         reasonFor(stop, stop.code, host, name) + ".\n";
}

std::string fatalLine(FileSystem& fileSystem, const Stop& stop) {
  const std::string here = hostPathOf(fileSystem, ".").value_or(".");
  const std::string_view hint = "run dorantek in the board's directory";
  switch (stop.code) {
    case kConfigMissing:
      // Searched for in the current directory only: the run was most likely
      // started elsewhere.
      return std::string(kPrefix) + "cannot open " + stop.location + " in " + here + ": " +
             (stop.reason.empty() ? std::string("File not found") : trimmedReason(stop.reason)) +
             "; " + std::string(hint) + ".\n";
    case kAreaDatabaseMissing:
    case kHeaderMissing:
    case kFooterMissing: {
      const std::optional<std::string> host = hostPathOf(fileSystem, stop.location);
      // A file that opened but held too little is not the host's failure.
      const std::string reason = stop.reason.empty()
                                     ? (!host && hasDrive(stop.location)
                                            ? reasonFor(stop, kPathNotFound, host, stop.location)
                                            : std::string("Cannot be opened"))
                                     : trimmedReason(stop.reason);
      return std::string(kPrefix) + "cannot open " + shownPath(host, stop.location) + ": " +
             reason + ".\n";
    }
    case kSecurityLineInvalid:
    case kNewfilesLineInvalid: {
      // The classic line names a range that was never enforced: any number
      // is taken, cut to its low bits; only what is no number stops the run.
      const bool level = stop.code == kSecurityLineInvalid;
      const std::optional<std::string> host = hostPathOf(fileSystem, stop.location);
      return std::string(kPrefix) + "line " + (level ? "1" : "2") + " of " +
             shownPath(host, stop.location) +
             " is not a number: write a 32-bit decimal number or $ and hexadecimal digits at "
             "the start of the line, a sign before either if wanted; " +
             (level ? "the security level keeps its low 16 bits"
                    : "the number of new-files days keeps its low 8 bits") +
             ".\n";
    }
    case kNoAreaFiles:
      return std::string(kPrefix) + "no FILEAREA.<n> file in " + here + "; " + std::string(hint) +
             ".\n";
    default:
      return {};
  }
}

}  // namespace

std::string stopDetailLine(FileSystem& fileSystem, const Stop& stop) {
  switch (stop.kind) {
    case StopKind::kIoFailure:
      return ioFailureLine(fileSystem, stop);
    case StopKind::kFatal:
      return fatalLine(fileSystem, stop);
    case StopKind::kEnded:
      if (stop.code == kExitBoardBusy) {
        const std::optional<std::string> lock = fileSystem.absoluteHostPathOf(kBoardLockName);
        return std::string(kPrefix) + "another process holds the lock on this board (" +
               lock.value_or(std::string(kBoardLockName)) + ").\n";
      }
      return {};
    case StopKind::kBreak:
    case StopKind::kInterrupted:
      return {};
  }
  return {};
}

void tellUnmappedDrives(Platform& platform) {
  for (const char letter : platform.fileSystem.takeUnmappedDrives()) {
    consoleWarn(platform.console, std::string("drive ") + letter +
                                      ": is not mapped; set DORANTEK_DRIVE_" + letter +
                                      " to its host directory.");
  }
}

std::string groupedDecimal(std::uint64_t value) {
  const std::string digits = formatUnsignedDecimal(value, 0);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three. For 1234567 that is before
    // index 1 (six left) and index 4 (three left); the test on i keeps 123456 from starting with a
    // comma.
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string closingLine(FileSystem& fileSystem, const ListConfig& config, const ListTotals& totals,
                        std::size_t warnings) {
  std::vector<std::string> directories;
  const auto add = [&](const std::string& dosPath) {
    const std::optional<std::string> host = hostPathOf(fileSystem, dosPath);
    std::string directory;
    if (host) {
      directory = directoryOf(*host);
    } else {
      const std::size_t cut = dosPath.find_last_of("\\/:");
      directory = cut == std::string::npos ? "." : dosPath.substr(0, cut + 1);
    }
    for (const std::string& known : directories) {
      if (known == directory) return;
    }
    directories.push_back(std::move(directory));
  };
  for (const ListFile& list : config.lists()) add(std::string(list.path));

  const auto counted = [](std::uint64_t n, std::string_view one, std::string_view many) {
    return groupedDecimal(n) + " " + std::string(n == 1 ? one : many);
  };
  std::string line(kPrefix);
  line += counted(totals.areasListed, "area", "areas") + " listed, ";
  line += counted(totals.totalFiles, "file", "files") + " found (";
  line += groupedDecimal(totals.totalKB) + " KB), ";
  line += groupedDecimal(totals.lostFiles) + " lost, ";
  line += groupedDecimal(totals.newFiles) + " new; lists in ";
  for (std::size_t i = 0; i < directories.size(); ++i) {
    if (i != 0) line += i + 1 == directories.size() ? " and " : ", ";
    line += directories[i];
  }
  if (warnings != 0) line += "; " + counted(warnings, "warning", "warnings");
  line += ".\n";
  return line;
}

}  // namespace dorantek
