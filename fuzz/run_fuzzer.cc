// A whole run over a board built from the fuzz input, on the in-memory host.
//
// The input is a list of parts separated by the line "@@" ("\n@@\n"):
//   0  control bytes: the console write at which a keyboard break arrives
//      (0: none), the disk's room in KiB (0: unlimited), the check at which a
//      termination request arrives (0: none), flags (1 the request is a
//      hang-up, 2 another run holds the board) and, when there is a fifth, the
//      look-up threads (1 to 8; without it, 1), and when there is a sixth, the
//      further outputs to turn on (1 UTF-8 lists, 2 HTML page, 4 JSON
//      catalogue, 8 Atom feed, 16 health report, 32 zipped lists), and when
//      there is a seventh with its bit 1 set, the files of the areas are as
//      long as their bytes 4 to 11 say (little-endian), however long that is
//   1  Dorantek.cfg   2  Filearea.bbs   3  HEADER.TXT   4  FOOTER.TXT
//   5  the standard input
//   then pairs of a DOS path and its content: FILEAREA.<n> files, or the files
//   of the areas (their first four bytes, little-endian, are their time stamp).
// Every list and output is there before the run in an old version. Whatever
// the board holds, the run must end with one of the program's exit statuses,
// say so in the documented way, create no file other than the configured
// outputs, and leave every input as it was. A run that stops leaves every file
// exactly as it was and no temporary file; one that completes writes outputs
// that agree with the lists (outputcheck.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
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
#include "outputcheck.h"
#include "outputs/utf8lists.h"
#include "outputs/ziparchive.h"
#include "platform/dospath.h"
#include "support/memoryhost.h"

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

// The keys and contents of the run's input files as they are before the run:
// Dorantek.cfg, Filearea.bbs, the header and footer, the FILEAREA.<n> found.
std::map<std::string, std::string> inputFiles(testing_support::MemoryFileSystem& fileSystem,
                                              const std::string& configText) {
  std::vector<std::string> names{"Dorantek.cfg", "Filearea.bbs"};
  dorantek::DosTextReader reader(std::make_unique<testing_support::MemoryReadableFile>(configText),
                                 "cfg");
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
    const auto key = testing_support::MemoryFileSystem::keyOfDos(name);
    if (name.empty() || !key) continue;
    const auto entry = fileSystem.entry(*key);
    if (entry && !entry->directory) files[*key] = entry->data;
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

// Where the further outputs go: host paths beside the board, in directories
// that exist.
constexpr std::string_view kUtf8Directory = "u8";
constexpr std::string_view kHtmlPath = "web/files.html";
constexpr std::string_view kJsonPath = "web/files.json";
constexpr std::string_view kAtomPath = "web/new.xml";
constexpr std::string_view kReportPath = "report.txt";

enum OutputFlag : unsigned {
  kUtf8 = 1,
  kHtml = 2,
  kJson = 4,
  kAtom = 8,
  kReport = 16,
  kZip = 32,
};

std::optional<dorantek::ListConfig> parsedConfig(const std::string& text) {
  dorantek::DosTextReader reader(std::make_unique<testing_support::MemoryReadableFile>(text),
                                 "cfg");
  try {
    return dorantek::parseConfig(reader);
  } catch (const dorantek::Stop&) {
    return std::nullopt;
  }
}

// The lists `config` names, in the order they are written.
std::vector<std::string> listPaths(const dorantek::ListConfig& config) {
  std::vector<std::string> lists{config.allFilesPath};
  if (config.newFilesOn) lists.push_back(config.newFilesPath);
  lists.push_back(config.summaryPath);
  lists.push_back(config.directoryListPath);
  return lists;
}

// Every file the run may write: the lists and, of the further outputs turned
// on, their files; each a DOS path or (`host`) a host path.
struct OutputFile {
  std::string path;
  bool host = false;
};
std::vector<OutputFile> outputFiles(const std::optional<dorantek::ListConfig>& config,
                                    unsigned outputs) {
  std::vector<OutputFile> files;
  if (!config) return files;
  for (const std::string& list : listPaths(*config)) {
    files.push_back({list});
    if ((outputs & kUtf8) != 0)
      files.push_back({dorantek::utf8ListPath(kUtf8Directory, list), true});
  }
  if ((outputs & kZip) != 0) {
    for (const std::string& archive : dorantek::zipArchivePaths(*config))
      files.push_back({archive});
  }
  if ((outputs & kHtml) != 0) files.push_back({std::string(kHtmlPath), true});
  if ((outputs & kJson) != 0) files.push_back({std::string(kJsonPath), true});
  if ((outputs & kAtom) != 0) files.push_back({std::string(kAtomPath), true});
  if ((outputs & kReport) != 0) files.push_back({std::string(kReportPath), true});
  return files;
}

std::set<std::string> outputKeys(const std::optional<dorantek::ListConfig>& config,
                                 unsigned outputs) {
  using testing_support::MemoryFileSystem;
  std::set<std::string> keys;
  for (const OutputFile& file : outputFiles(config, outputs)) {
    const auto key =
        file.host ? MemoryFileSystem::keyOfHost(file.path) : MemoryFileSystem::keyOfDos(file.path);
    if (key) keys.insert(*key);
  }
  return keys;
}

// Puts an old version of each list and output where none is: what a stopped
// run must leave as it was.
void seedOldVersions(testing_support::MemoryFileSystem& fileSystem,
                     const std::optional<dorantek::ListConfig>& config, unsigned outputs) {
  fileSystem.addHostDirectory("web");
  fileSystem.addHostDirectory(kUtf8Directory);
  const std::string old = "yesterday's version\r\n";
  for (const OutputFile& file : outputFiles(config, outputs)) {
    // Only a new name in a directory that exists.
    const auto identity = file.host ? fileSystem.identify(file.path)
                                    : fileSystem.identify(fileSystem.resolve(file.path).hostPath);
    if (!identity || identity->newName.empty() ||
        identity->newName.find('/') != std::string::npos) {
      continue;
    }
    if (file.host) {
      fileSystem.addHostFile(file.path, old + file.path, 1);
    } else {
      fileSystem.addFile(file.path, old + file.path, 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using testing_support::MemoryFileSystem;
  const std::vector<std::string> parts =
      splitParts(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto part = [&parts](std::size_t i) { return i < parts.size() ? parts[i] : std::string(); };
  const std::string control = part(0);
  const auto controlByte = [&control](std::size_t i) -> unsigned {
    return i < control.size() ? static_cast<unsigned char>(control[i]) : 0;
  };
  const unsigned breakAt = controlByte(0);
  const std::size_t roomKiB = controlByte(1);
  const unsigned terminateAt = controlByte(2);
  const unsigned flags = controlByte(3);
  const unsigned jobs = control.size() > 4 ? 1 + controlByte(4) % 8 : 1;
  const unsigned outputs = controlByte(5) & 63;
  std::vector<std::string> argStrings{"--jobs", std::to_string(jobs)};
  if ((outputs & kUtf8) != 0) argStrings.insert(argStrings.end(), {"--utf8", "u8"});
  if ((outputs & kHtml) != 0) argStrings.insert(argStrings.end(), {"--html", "web/files.html"});
  if ((outputs & kJson) != 0) argStrings.insert(argStrings.end(), {"--json", "web/files.json"});
  if ((outputs & kAtom) != 0) {
    argStrings.insert(argStrings.end(),
                      {"--atom", "web/new.xml", "--base-url", "https://bbs.example.org/files/"});
  }
  if ((outputs & kReport) != 0) argStrings.insert(argStrings.end(), {"--report", "report.txt"});
  if ((outputs & kZip) != 0) argStrings.emplace_back("--zip");
  const std::vector<std::string_view> args(argStrings.begin(), argStrings.end());

  const dorantek::DateTime now{1992, 3, 5, 10, 0, 0};
  MemoryFileSystem fileSystem;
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
    if ((controlByte(6) & 1) != 0 && content.size() >= 12) {
      std::uint64_t shown = 0;
      for (std::size_t b = 0; b < 8; ++b) {
        shown |= static_cast<std::uint64_t>(static_cast<unsigned char>(content[4 + b])) << (8 * b);
      }
      fileSystem.showSize(parts[i], shown);
    }
  }
  const std::optional<dorantek::ListConfig> parsed = parsedConfig(part(1));
  seedOldVersions(fileSystem, parsed, outputs);
  if (roomKiB != 0) fileSystem.setRoom(roomKiB * 1024);
  fileSystem.setBoardBusy((flags & 2) != 0);
  const std::map<std::string, std::string> inputs = inputFiles(fileSystem, part(1));
  const std::map<std::string, testing_support::MemoryEntry> before = fileSystem.snapshot();

  testing_support::MemoryConsole console;
  console.breakAt = breakAt;
  console.terminationAt = terminateAt;
  console.terminationKind =
      (flags & 1) != 0 ? dorantek::Termination::kHangup : dorantek::Termination::kTerminate;
  testing_support::FixedClock clock(now);
  dorantek::Platform platform{fileSystem, console, clock};
  const int status = dorantek::runProgram(platform, args);
  const std::map<std::string, testing_support::MemoryEntry> after = fileSystem.snapshot();

  // For reproducing a finding by hand: FUZZ_DUMP=1 run_fuzzer <input>.
  if (std::getenv("FUZZ_DUMP") != nullptr) {
    std::fprintf(stderr, "status %d\n--- console\n%s\n--- stdout\n%s\n", status,
                 console.console.c_str(), console.standardOutput.c_str());
    for (const auto& [key, entry] : after) {
      const auto old = before.find(key);
      if (old != before.end() && old->second == entry) continue;
      std::fprintf(stderr, "--- %s%s (%zu bytes)\n", key.c_str(), entry.directory ? "/" : "",
                   entry.data.size());
      std::fwrite(entry.data.data(), 1, entry.data.size(), stderr);
      std::fputc('\n', stderr);
    }
    for (const auto& [key, entry] : before) {
      if (after.count(key) == 0) std::fprintf(stderr, "--- %s: gone\n", key.c_str());
    }
  }
  const auto fault = [](const char* what) {
    std::fprintf(stderr, "fault: %s\n", what);
    std::abort();
  };

  static const std::set<int> kStatuses{0, 1, 2, 3, 5, 100, 101, 129, 143, 255};
  if (kStatuses.count(status) == 0) fault("an exit status of no documented kind");
  const std::string busyLine = "Another dorantek run is compiling this board.\n";
  const std::string classic = classicLines(console.console);
  const bool busy = status == 5 && endsWith(classic, busyLine);
  const auto configEntry = fileSystem.entry("dorantek.cfg");
  const bool lockable = configEntry && !configEntry->directory;
  // Only a break or termination at the banner comes before the lock.
  const bool endedEarly = status == 255 || status == 143 || status == 129;
  if ((flags & 2) != 0 && lockable && !endedEarly && !busy) fault("a busy board was compiled");
  if (busy && !fileSystem.writtenFiles().empty()) fault("a busy board was written to");
  if (status == 143 && !endsWith(classic, "Terminated.\n")) fault("no word of the termination");
  if (status == 129 && !endsWith(classic, "Hangup.\n")) fault("no word of the hang-up");
  if ((status == 143 || status == 129) && terminateAt == 0) fault("ended without a request");
  const bool ioFailure =
      status != 0 && status != 1 && status != 255 && status != 129 && status != 143 && !busy;
  if (ioFailure) {
    const std::string expected = dorantek::runtimeErrorLine(status, "");
    const std::string& out = console.standardOutput;
    if (out.rfind(expected.substr(0, 17), 0) != 0 || !endsWith(out, ".\n") ||
        out.find('\n') != out.size() - 1) {
      fault("a failure without its one runtime error line");
    }
  } else if (!console.standardOutput.empty()) {
    fault("the standard output written to");
  }
  if (status == 255 && !endsWith(classic, "^C\n")) fault("no word of the break");
  // A list that would overwrite an input or another list stops before it is
  // created, with error 5 at its creation.
  if (console.console.find(" is the same file as ") != std::string::npos &&
      (status != 5 || console.standardOutput.rfind("Runtime error 005 at create ", 0) != 0)) {
    fault("a clash that did not stop with error 5 at the create");
  }
  for (const auto& [key, old] : inputs) {
    const auto entry = fileSystem.entry(key);
    if (!entry || entry->data != old) fault("an input changed");
  }

  const std::set<std::string> allowed = outputKeys(parsed, outputs);
  for (const std::string& key : fileSystem.writtenFiles()) {
    if (allowed.count(key) == 0) fault("a file written that is no output");
  }
  // A run publishes all or nothing: one that stops before every file is as it
  // was (only leftovers of a killed run may have gone); a break or a request
  // to end that comes once all is published stops a run that is complete.
  // The board's lock file is made by every run that opens Dorantek.cfg, and
  // stays.
  const std::string boardLock = ".dorantek-lock";
  bool published = false;
  for (const auto& [key, entry] : after) {
    if (key == boardLock) continue;
    const auto old = before.find(key);
    published = published || old == before.end() || !(old->second == entry);
  }
  if (status != 0 && !published) {
    for (const auto& [key, entry] : before) {
      if (after.count(key) == 0 && !fuzzing::isTemporaryName(entry.spelling)) {
        fault("a stopped run removed a file");
      }
    }
    return 0;
  }
  // Once published, a run is complete: a stop request after it is taken
  // after the run, which ends with 0.
  if (status != 0) fault("a run that failed published some files");
  // Nothing new but the outputs.
  for (const auto& [key, entry] : after) {
    if (before.count(key) == 0 && allowed.count(key) == 0 && key != boardLock) {
      fault("a file left that is no output");
    }
  }
  const dorantek::ListConfig& config = *parsed;
  const std::string trailer = dorantek::trailerLine() + "\r\n";
  // The lists are four files (three without the new-files list), each
  // complete.
  std::vector<std::string> lists{config.allFilesPath, config.summaryPath};
  if (config.newFilesOn) lists.push_back(config.newFilesPath);
  std::set<std::string> keys;
  std::map<std::string, std::string> written;  // each list's bytes, by its DOS path
  for (const std::string& list : listPaths(config)) {
    written[list] = fileSystem.entry(*MemoryFileSystem::keyOfDos(list))->data;
  }
  for (const std::string& list : lists) {
    const auto key = MemoryFileSystem::keyOfDos(list);
    if (!key || !keys.insert(*key).second) fault("two lists in one file");
    if (!endsWith(written[list], trailer)) fault("a list without its end");
  }
  const auto directoryList = MemoryFileSystem::keyOfDos(config.directoryListPath);
  if (!directoryList || keys.count(*directoryList) != 0) fault("the directory list in a list");

  const auto hostFile = [&](std::string_view path) {
    return fileSystem.entry(*MemoryFileSystem::keyOfHost(path))->data;
  };
  fuzzing::OutputCheck check(written.at(config.summaryPath));
  if ((outputs & kUtf8) != 0) {
    for (const std::string& list : listPaths(config)) {
      check.utf8List(written[list], hostFile(dorantek::utf8ListPath(kUtf8Directory, list)));
    }
  }
  if ((outputs & kZip) != 0) {
    for (const std::string& archive : dorantek::zipArchivePaths(config)) {
      std::map<std::string, std::string> members;  // the lists it may hold, by file name
      for (const std::string& list : listPaths(config)) {
        if (dorantek::foldCase(dorantek::zipPathOf(list)) == dorantek::foldCase(archive)) {
          members.emplace(dorantek::foldCase(dorantek::listFileName(list)), written[list]);
        }
      }
      check.zipArchive(fileSystem.entry(*MemoryFileSystem::keyOfDos(archive))->data, members);
    }
  }
  if ((outputs & kJson) != 0) check.jsonCatalogue(hostFile(kJsonPath), (outputs & kReport) != 0);
  if ((outputs & kAtom) != 0) check.atomFeed(hostFile(kAtomPath));
  if ((outputs & kReport) != 0) check.healthReport(hostFile(kReportPath));
  return 0;
}
