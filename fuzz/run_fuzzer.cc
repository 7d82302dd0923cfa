// A whole run over a board built from the fuzz input, on the in-memory host.
//
// The input is a list of parts separated by the line "@@" ("\n@@\n"):
//   0  control bytes: the console write at which a keyboard break arrives
//      (0: none), the disk's room in KiB (0: unlimited), the check at which a
//      termination request arrives (0: none), flags (1 the request is a
//      hang-up, 2 another run holds the board) and, when there is a fifth, the
//      look-up threads (1 to 8; without it, 1)
//   1  Dorantek.cfg   2  Filearea.bbs   3  HEADER.TXT   4  FOOTER.TXT
//   5  the standard input
//   then pairs of a DOS path and its content: FILEAREA.<n> files, or the files
//   of the areas (their first four bytes, little-endian, are their time stamp).
// Whatever the board holds, the run must end with one of the program's exit
// statuses, say so in the documented way, create no file other than the
// configured outputs, and leave every input as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "bbsdata/areascan.h"
#include "bbsdata/filerecord.h"
#include "config/listconfig.h"
#include "core/stop.h"
#include "lists/listrun.h"
#include "memoryplatform.h"

namespace {

std::vector<std::string> splitParts(std::string_view input) {
  constexpr std::string_view kSeparator = "\n@@\n";
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t at = input.find(kSeparator);
    parts.emplace_back(input.substr(0, at));
    if (at == std::string_view::npos) return parts;
    input.remove_prefix(at + kSeparator.size());
  }
}

// The keys of the outputs `config` names; empty when the configuration stops.
std::set<std::string> configuredOutputs(const std::string& text) {
  std::set<std::string> keys;
  dorantek::DosTextReader reader(std::make_unique<fuzzing::MemoryReadable>(text), "cfg");
  try {
    const dorantek::ListConfig config = dorantek::parseConfig(reader);
    for (const std::string* path : {&config.allFilesPath, &config.newFilesPath, &config.summaryPath,
                                    &config.directoryListPath}) {
      if (const auto key = fuzzing::memoryKey(*path)) keys.insert(*key);
    }
  } catch (const dorantek::Stop&) {
  }
  return keys;
}

// The keys and contents of the run's input files as they are before the run:
// Dorantek.cfg, Filearea.bbs, the header and footer, the FILEAREA.<n> found.
std::map<std::string, std::string> inputFiles(fuzzing::MemoryFileSystem& fileSystem,
                                              const std::string& configText) {
  std::vector<std::string> names{"Dorantek.cfg", "Filearea.bbs"};
  dorantek::DosTextReader reader(std::make_unique<fuzzing::MemoryReadable>(configText), "cfg");
  try {
    const dorantek::ListConfig config = dorantek::parseConfig(reader);
    names.push_back(config.headerName);
    names.push_back(config.footerName);
    const dorantek::AreaSet areas = dorantek::scanAreaFiles(fileSystem);
    for (int n = 1; n <= dorantek::kMaxArea; ++n) {
      if (areas.isMarked(n)) names.push_back(dorantek::areaFileListName(n));
    }
  } catch (const dorantek::Stop&) {
  }
  std::map<std::string, std::string> files;
  for (const std::string& name : names) {
    const auto key = fuzzing::memoryKey(name);
    if (name.empty() || !key) continue;
    const fuzzing::MemoryEntry* entry = fileSystem.entry(*key);
    if (entry != nullptr && !entry->directory) files[*key] = entry->data;
  }
  return files;
}

// The console without the program's own lines ("dorantek: ..."), which stand
// beside the classic ones.
std::string classicLines(std::string_view console) {
  std::string out;
  for (std::size_t at = 0; at < console.size();) {
    std::size_t end = console.find('\n', at);
    end = end == std::string_view::npos ? console.size() : end + 1;
    const std::string_view line = console.substr(at, end - at);
    if (!line.starts_with("dorantek: ")) out.append(line);
    at = end;
  }
  return out;
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts =
      splitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto part = [&parts](std::size_t i) { return i < parts.size() ? parts[i] : std::string(); };
  const std::string control = part(0);
  const unsigned breakAt = control.size() > 0 ? static_cast<unsigned char>(control[0]) : 0;
  const std::size_t roomKiB = control.size() > 1 ? static_cast<unsigned char>(control[1]) : 0;
  const unsigned terminateAt = control.size() > 2 ? static_cast<unsigned char>(control[2]) : 0;
  const unsigned flags = control.size() > 3 ? static_cast<unsigned char>(control[3]) : 0;
  const unsigned jobs = control.size() > 4 ? 1 + static_cast<unsigned char>(control[4]) % 8 : 1;
  const std::vector<std::string> argStrings{"--jobs", std::to_string(jobs)};
  const std::vector<std::string_view> args(argStrings.begin(), argStrings.end());

  const dorantek::DateTime now{1992, 3, 5, 10, 0, 0};
  fuzzing::MemoryFileSystem fileSystem;
  fileSystem.setNow(dorantek::stampOfFileTime(now));
  fileSystem.addDirectory("LISTS");
  if (parts.size() > 1) fileSystem.addFile("Dorantek.cfg", part(1));
  if (parts.size() > 2) fileSystem.addFile("Filearea.bbs", part(2));
  if (parts.size() > 3) fileSystem.addFile("HEADER.TXT", part(3));
  if (parts.size() > 4) fileSystem.addFile("FOOTER.TXT", part(4));
  fileSystem.setStandardInput(part(5));
  for (std::size_t i = 6; i + 1 < parts.size(); i += 2) {
    const std::string& content = parts[i + 1];
    dorantek::DosStamp stamp = 0;
    for (std::size_t b = 0; b < 4 && b < content.size(); ++b) {
      stamp |= static_cast<dorantek::DosStamp>(static_cast<unsigned char>(content[b])) << (8 * b);
    }
    fileSystem.addFile(parts[i], content, stamp);
  }
  if (roomKiB != 0) fileSystem.setCapacity(roomKiB * 1024);
  fileSystem.setBoardBusy((flags & 2) != 0);
  const std::map<std::string, std::string> inputs = inputFiles(fileSystem, part(1));

  fuzzing::MemoryConsole console(breakAt, terminateAt, (flags & 1) != 0);
  fuzzing::FixedClock clock(now);
  dorantek::Platform platform{fileSystem, console, clock};
  const int status = dorantek::runProgram(platform, args);

  // For reproducing a finding by hand: FUZZ_DUMP=1 run_fuzzer <input>.
  if (std::getenv("FUZZ_DUMP") != nullptr) {
    std::fprintf(stderr, "status %d\n--- console\n%s\n--- stdout\n%s\n", status,
                 console.console.c_str(), console.standardOutput.c_str());
    for (const std::string& key : fileSystem.created()) {
      std::fprintf(stderr, "--- %s\n%s\n", key.c_str(), fileSystem.entry(key)->data.c_str());
    }
  }

  static const std::set<int> kStatuses{0, 1, 2, 3, 5, 100, 101, 129, 143, 255};
  if (kStatuses.count(status) == 0) std::abort();
  const std::string busyLine = "Another dorantek run is compiling this board.\n";
  const std::string classic = classicLines(console.console);
  const bool busy = status == 5 && endsWith(classic, busyLine);
  const fuzzing::MemoryEntry* configEntry = fileSystem.entry("dorantek.cfg");
  const bool lockable = configEntry != nullptr && !configEntry->directory;
  // Only a break or termination at the banner comes before the lock.
  const bool endedEarly = status == 255 || status == 143 || status == 129;
  if ((flags & 2) != 0 && lockable && !endedEarly && !busy) std::abort();
  if (busy && !fileSystem.created().empty()) std::abort();
  if (status == 143 && !endsWith(classic, "Terminated.\n")) std::abort();
  if (status == 129 && !endsWith(classic, "Hangup.\n")) std::abort();
  if ((status == 143 || status == 129) && terminateAt == 0) std::abort();
  const bool ioFailure =
      status != 0 && status != 1 && status != 255 && status != 129 && status != 143 && !busy;
  if (ioFailure) {
    const std::string expected = dorantek::runtimeErrorLine(status, "");
    const std::string& out = console.standardOutput;
    if (out.rfind(expected.substr(0, 17), 0) != 0 || !endsWith(out, ".\n") ||
        out.find('\n') != out.size() - 1) {
      std::abort();
    }
  } else if (!console.standardOutput.empty()) {
    std::abort();
  }
  if (status == 255 && !endsWith(classic, "^C\n")) std::abort();
  // A list that would overwrite an input or another list stops before it is
  // created, with error 5 at its creation.
  if (console.console.find(" is the same file as ") != std::string::npos &&
      (status != 5 || console.standardOutput.rfind("Runtime error 005 at create ", 0) != 0)) {
    std::abort();
  }
  for (const auto& [key, before] : inputs) {
    const fuzzing::MemoryEntry* entry = fileSystem.entry(key);
    if (entry == nullptr || entry->data != before) std::abort();
  }

  const std::set<std::string> allowed = configuredOutputs(part(1));
  for (const std::string& key : fileSystem.created()) {
    if (allowed.count(key) == 0) std::abort();
  }
  if (status == 0) {
    const std::string trailer = dorantek::trailerLine() + "\r\n";
    for (const std::string& key : fileSystem.created()) {
      const fuzzing::MemoryEntry* entry = fileSystem.entry(key);
      if (entry == nullptr) std::abort();
    }
    const auto config = [&] {
      dorantek::DosTextReader reader(std::make_unique<fuzzing::MemoryReadable>(part(1)), "cfg");
      return dorantek::parseConfig(reader);
    }();
    // The lists are four files (three without the new-files list), each
    // complete.
    std::vector<std::string> lists{config.allFilesPath, config.summaryPath};
    if (config.newFilesOn) lists.push_back(config.newFilesPath);
    std::set<std::string> keys;
    for (const std::string& list : lists) {
      const auto key = fuzzing::memoryKey(list);
      if (!key || !keys.insert(*key).second) std::abort();
      if (!endsWith(fileSystem.entry(*key)->data, trailer)) std::abort();
    }
    const auto directoryList = fuzzing::memoryKey(config.directoryListPath);
    if (!directoryList || keys.count(*directoryList) != 0) std::abort();
  }
  return 0;
}
