// Running the real dorantek binary in a scratch directory, for end-to-end tests.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// False on a Windows host, which has no pseudo-terminals, FIFOs, sockets in the
// file system or POSIX signals; tests that need one skip there.
extern const bool kPosixHost;

// A fresh directory under the system's temporary directory (or under `parent`),
// removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  explicit ScratchDir(const std::string& parent);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  std::vector<std::string> args;           // command-line text (UTF-8 beyond ASCII)
  std::map<std::string, std::string> env;  // added to a minimal environment
  std::string input;                       // standard input
  bool terminal = false;                   // run with standard error on a pseudo-terminal
  std::vector<int> closed;                 // standard descriptors closed before the start
  // StartedDorantek only: the standard input is a pipe that the test writes
  // (writeInput, closeInput), made non-blocking when `inputNonBlocking`.
  bool inputPipe = false;
  bool inputNonBlocking = false;
  int openFileLimit = 0;  // the binary's limit of open files (0: as inherited)
  // Run without the capabilities that let root past permission bits, so that a
  // directory that may only be searched is one for the binary too.
  bool withoutPermissionOverride = false;
  // Leaves the host's line ends in `out` and `err`. Otherwise each CR LF that a
  // Windows build ends its lines with reads as "\n", as a POSIX build writes it.
  bool keepLineEnds = false;
  // runDorantek on a POSIX host only: the standard output goes to this file
  // (a device such as /dev/full) instead of being kept; `out` stays empty.
  std::string outputTo;
};

// True when runs with `withoutPermissionOverride` can be arranged here (not
// root, or root able to give the capabilities up).
bool canRunWithoutPermissionOverride();

// Runs the dorantek binary with `dir` as its current directory. A run without
// arguments and off a terminal runs twice from the same files, with one look-up
// thread and with eight, and the test fails unless both end alike in status,
// console and every file below `dir`; the result is the second run's.
RunResult runDorantek(const std::string& dir, const RunOptions& options = {});

// A dorantek started in a directory, with its console (standard error) on a pipe
// of one page: once a page of console output is unread, the binary waits in its
// next console write until the test reads on. Killed if still running when the
// object goes away.
class StartedDorantek {
 public:
  explicit StartedDorantek(const std::string& dir, const RunOptions& options = {});
  ~StartedDorantek();
  StartedDorantek(const StartedDorantek&) = delete;
  StartedDorantek& operator=(const StartedDorantek&) = delete;

  // Reads the console until it holds `text`; false when it closes before.
  bool readConsoleUntil(const std::string& text);
  // Sends `signalNumber` (SIGINT: a keyboard break). False when the host cannot
  // deliver it.
  bool signal(int signalNumber);
  // False when the binary no longer reads its input.
  bool writeInput(const std::string& text);
  void closeInput();
  // Reads the console to its end and waits for the exit; after `timeoutSeconds`
  // the binary is killed (status 128 + 9).
  RunResult finish(int timeoutSeconds = 60);

 private:
  struct Process;  // the host's handles on the running binary, its console and input

  ScratchDir io_;
  std::string outPath_;
  std::unique_ptr<Process> process_;
  std::string err_;
};

// `text` with each CR LF as "\n": the lines of a Windows build's text read as a
// POSIX build writes them.
inline std::string withLfLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// The program's own console lines begin with this; they stand beside the
// classic console text and never replace a classic line.
inline constexpr std::string_view kDiagnosticPrefix = "dorantek: ";

// The console `err` without the program's own lines: the classic text alone,
// byte for byte as it stands.
inline std::string classicConsole(std::string_view err) {
  std::string out;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    end = end == std::string_view::npos ? err.size() : end + 1;
    const std::string_view line = err.substr(start, end - start);
    if (line.substr(0, kDiagnosticPrefix.size()) != kDiagnosticPrefix) out.append(line);
    start = end;
  }
  return out;
}

// The program's own lines of the console `err`, in order, without their line ends.
inline std::vector<std::string> diagnosticLines(std::string_view err) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    if (end == std::string_view::npos) end = err.size();
    const std::string_view line = err.substr(start, end - start);
    if (line.substr(0, kDiagnosticPrefix.size()) == kDiagnosticPrefix) out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

// A relative host path written with "/" ("FILES/GEN/") as this host spells it.
inline std::string hostSpelling(std::string path) {
  if (!kPosixHost) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// The board's lock file, which a run makes in the board's directory once it
// has opened Dorantek.cfg, stopped or not, and never removes.
inline constexpr std::string_view kBoardLock = ".dorantek-lock";
// Every regular file below `dir`, as paths relative to it, but for the board's
// lock file.
std::set<std::string> filesBelow(const std::string& dir);

}  // namespace testing_support
