// Running the real dorantek.exe for end-to-end tests on a Windows host (Wine
// included): CreateProcessW with the standard handles on files or a pipe, names
// through CP437 as the board spells them.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "boardkit.h"
#include "core/cp437.h"
#include "support/run.h"
#include "support/specialfiles.h"

#ifndef DORANTEK_BINARY
#error "DORANTEK_BINARY must name the dorantek executable"
#endif

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// The C library's local time (which dates the fixtures) follows TZ, the host's
// own does not: without TZ both are the host's zone.
[[maybe_unused]] const bool kHostZone = [] {
  ::SetEnvironmentVariableW(L"TZ", nullptr);
  ::_putenv("TZ=");
  ::_tzset();
  return true;
}();

std::wstring wide(const std::string& text) {
  const std::u16string converted = dorantek::cp437ToUtf16(text, dorantek::ControlBytes::kAsGlyphs);
  return std::wstring(converted.begin(), converted.end());
}

void clearReadOnly(const fs::path& root) {
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    const DWORD attributes = ::GetFileAttributesW(it->path().c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      ::SetFileAttributesW(it->path().c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
  }
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE handle =
      ::CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return handle;
}

// The environment of the binary: this process's, less every drive mapping and
// TZ, plus `options.env`.
std::wstring environmentBlock(const RunOptions& options) {
  std::wstring block;
  wchar_t* strings = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    if (text.starts_with(L"DORANTEK_") || text.starts_with(L"TZ=")) continue;
    block.append(text).push_back(L'\0');
  }
  ::FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : options.env) {
    block.append(wide(name + "=" + value)).push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// An argument as typed at a prompt: UTF-8 text, as the POSIX runner hands its
// bytes to the binary.
std::wstring wideArgument(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), units);
  return out;
}

// `arg` quoted as the C runtime splits a command line: a quote is escaped with
// a backslash, and the backslashes before a quote (or the closing one) doubled.
std::wstring quotedArgument(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring commandLine(const std::wstring& binary, const RunOptions& options) {
  std::wstring line = L"\"" + binary + L"\"";
  for (const std::string& arg : options.args) line += L" " + quotedArgument(wideArgument(arg));
  return line;
}

std::wstring binaryPath() { return fs::absolute(fs::path(DORANTEK_BINARY)).wstring(); }

// Starts the binary in `dir` with the given standard handles.
PROCESS_INFORMATION start(const std::string& dir, const RunOptions& options, HANDLE in, HANDLE out,
                          HANDLE err, DWORD flags) {
  if (options.terminal) throw std::runtime_error("no pseudo-terminal on this host");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // A closed standard stream: the binary starts without that handle.
  const auto unlessClosed = [&](int stream, HANDLE handle) {
    for (const int closed : options.closed) {
      if (closed == stream) return HANDLE{nullptr};
    }
    return handle;
  };
  startup.hStdInput = unlessClosed(0, in);
  startup.hStdOutput = unlessClosed(1, out);
  startup.hStdError = unlessClosed(2, err);
  const std::wstring binary = binaryPath();
  std::wstring line = commandLine(binary, options);
  std::wstring environment = environmentBlock(options);
  const std::wstring directory = boardkit::hostPath(dir).wstring();
  PROCESS_INFORMATION process{};
  // Wine under load now and then fails a start that succeeds a moment later.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(binary.c_str(), line.data(), nullptr, nullptr, TRUE,
                         flags | CREATE_UNICODE_ENVIRONMENT, environment.data(), directory.c_str(),
                         &startup, &process)) {
      break;
    }
    const DWORD failure = ::GetLastError();
    if (attempt == kAttempts) {
      throw std::runtime_error("CreateProcessW failed, error " + std::to_string(failure));
    }
    ::Sleep(200);
  }
  ::CloseHandle(process.hThread);
  return process;
}

int exitStatusOf(HANDLE process) {
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

}  // namespace

const bool kPosixHost = false;

ScratchDir::ScratchDir() : ScratchDir(fs::temp_directory_path().string()) {}

ScratchDir::ScratchDir(const std::string& parent) {
  std::random_device random;
  for (int attempt = 0; path_.empty(); ++attempt) {
    if (attempt == 100) throw std::runtime_error("cannot create a scratch directory");
    const auto candidate = fs::path(parent) / ("dorantek-test-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) path_ = candidate.string();
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  clearReadOnly(path_);
  fs::remove_all(path_, ignored);
}

bool makeFifo(const std::string& /*path*/) { return false; }

ListeningSocket::ListeningSocket(const std::string& /*path*/) {}
ListeningSocket::~ListeningSocket() = default;

std::string readFile(const std::string& path) {
  std::ifstream in(boardkit::hostPath(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool fileExists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(boardkit::hostPath(path), ignored));
}

std::set<std::string> filesBelow(const std::string& dir) {
  const fs::path root = boardkit::hostPath(dir);
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().filename() == kBoardLock) continue;
    const std::wstring name = fs::relative(entry.path(), root).generic_wstring();
    const auto cp437 = dorantek::utf16ToCp437(std::u16string(name.begin(), name.end()));
    out.insert(cp437 ? *cp437 : std::string("(no CP437 name)"));
  }
  return out;
}

bool canRunWithoutPermissionOverride() { return false; }

namespace {

RunResult runOnce(const std::string& dir, const RunOptions& options) {
  ScratchDir io;
  const std::string inPath = io / "in", outPath = io / "out", errPath = io / "err";
  { std::ofstream(boardkit::hostPath(inPath), std::ios::binary) << options.input; }
  const HANDLE in = inheritable(inPath, GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION process{};
  try {
    process = start(dir, options, in, out, err, 0);
  } catch (...) {
    for (const HANDLE h : {in, out, err}) ::CloseHandle(h);
    throw;
  }
  for (const HANDLE h : {in, out, err}) ::CloseHandle(h);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  RunResult result;
  result.status = exitStatusOf(process.hProcess);
  ::CloseHandle(process.hProcess);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  if (!options.keepLineEnds) {
    result.out = withLfLineEnds(result.out);
    result.err = withLfLineEnds(result.err);
  }
  return result;
}

// The ordinary files below a directory with their contents and times, to put
// back after a run.
class DirectorySnapshot {
 public:
  explicit DirectorySnapshot(const std::string& dir) : root_(boardkit::hostPath(dir)) {
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.is_symlink() || !entry.is_regular_file()) continue;
      std::error_code ignored;
      files_[entry.path()] = {contentOf(entry.path()), fs::last_write_time(entry.path(), ignored)};
    }
  }

  // Removes the files the run created and puts back those it changed.
  void restore() const {
    std::vector<fs::path> created;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.is_regular_file() && !entry.is_symlink() && files_.count(entry.path()) == 0) {
        created.push_back(entry.path());
      }
    }
    std::error_code ignored;
    for (const fs::path& path : created) fs::remove(path, ignored);
    for (const auto& [path, file] : files_) {
      if (!fs::exists(path) || contentOf(path) != file.first) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << file.first;
      }
      fs::last_write_time(path, file.second, ignored);
    }
  }

  // The bytes of a file; for a large one (the sparse files of the tests, which
  // no run writes) only its size.
  static std::string contentOf(const fs::path& path) {
    constexpr std::uintmax_t kLarge = 4 << 20;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error && size > kLarge) return "(" + std::to_string(size) + " bytes)";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Every ordinary file below the directory and its contents.
  std::map<fs::path, std::string> contents() const {
    std::map<fs::path, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.is_regular_file()) out[entry.path()] = contentOf(entry.path());
    }
    return out;
  }

 private:
  fs::path root_;
  std::map<fs::path, std::pair<std::string, fs::file_time_type>> files_;
};

}  // namespace

RunResult runDorantek(const std::string& dir, const RunOptions& options) {
  if (!options.args.empty() || options.terminal) return runOnce(dir, options);
  // Every board of the end-to-end tests runs with one look-up thread and with
  // eight, from the same files: the two runs must end alike, byte for byte.
  const DirectorySnapshot before(dir);
  RunOptions single = options;
  single.args = {"--jobs", "1"};
  const RunResult one = runOnce(dir, single);
  const auto oneFiles = before.contents();
  before.restore();
  RunOptions parallel = options;
  parallel.args = {"--jobs", "8"};
  RunResult eight = runOnce(dir, parallel);
  EXPECT_EQ(one.status, eight.status) << "--jobs 1 and --jobs 8 in " << dir;
  EXPECT_EQ(one.out, eight.out) << "--jobs 1 and --jobs 8 in " << dir;
  EXPECT_EQ(one.err, eight.err) << "--jobs 1 and --jobs 8 in " << dir;
  const auto eightFiles = before.contents();
  EXPECT_EQ(oneFiles.size(), eightFiles.size()) << "--jobs 1 and --jobs 8 in " << dir;
  for (const auto& [path, bytes] : oneFiles) {
    const auto it = eightFiles.find(path);
    EXPECT_TRUE(it != eightFiles.end() && it->second == bytes)
        << path.string() << " differs between --jobs 1 and --jobs 8";
  }
  return eight;
}

struct StartedDorantek::Process {
  HANDLE process = nullptr;
  DWORD id = 0;
  HANDLE console = nullptr;  // the reading end of the console pipe
  HANDLE input = nullptr;    // the test's end of the input pipe
  bool keepLineEnds = false;
};

StartedDorantek::StartedDorantek(const std::string& dir, const RunOptions& options)
    : outPath_(io_ / "out"), process_(std::make_unique<Process>()) {
  const std::string inPath = io_ / "in";
  { std::ofstream(boardkit::hostPath(inPath), std::ios::binary) << options.input; }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  // One page: the binary waits on its console output once a page is unread.
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 4096)) throw std::runtime_error("no pipe");
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE in = nullptr;
  if (options.inputPipe) {
    if (options.inputNonBlocking) throw std::runtime_error("no non-blocking pipes on this host");
    HANDLE testEnd = nullptr;
    if (!::CreatePipe(&in, &testEnd, &inherit, 0)) throw std::runtime_error("no pipe");
    ::SetHandleInformation(testEnd, HANDLE_FLAG_INHERIT, 0);
    process_->input = testEnd;
  } else {
    in = inheritable(inPath, GENERIC_READ, OPEN_EXISTING);
  }
  const HANDLE out = inheritable(outPath_, GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION started{};
  try {
    // A group of its own, so that a Ctrl-Break reaches the binary alone.
    started = start(dir, options, in, out, writeEnd, CREATE_NEW_PROCESS_GROUP);
  } catch (...) {
    for (const HANDLE h : {in, out, writeEnd, readEnd}) ::CloseHandle(h);
    throw;
  }
  for (const HANDLE h : {in, out, writeEnd}) ::CloseHandle(h);
  process_->process = started.hProcess;
  process_->id = started.dwProcessId;
  process_->console = readEnd;
  process_->keepLineEnds = options.keepLineEnds;
}

StartedDorantek::~StartedDorantek() {
  if (process_->process != nullptr) {
    ::TerminateProcess(process_->process, 128 + 9);
    ::WaitForSingleObject(process_->process, INFINITE);
    ::CloseHandle(process_->process);
  }
  if (process_->console != nullptr) ::CloseHandle(process_->console);
  closeInput();
}

bool StartedDorantek::writeInput(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD wrote = 0;
    const auto chunk = static_cast<DWORD>(text.size() - done);
    if (!::WriteFile(process_->input, text.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
      return false;
    }
    done += wrote;
  }
  return true;
}

void StartedDorantek::closeInput() {
  if (process_->input != nullptr) ::CloseHandle(process_->input);
  process_->input = nullptr;
}

bool StartedDorantek::readConsoleUntil(const std::string& text) {
  char buffer[256];
  while (withLfLineEnds(err_).find(text) == std::string::npos) {
    DWORD got = 0;
    if (!::ReadFile(process_->console, buffer, sizeof buffer, &got, nullptr) || got == 0) {
      return false;
    }
    err_.append(buffer, got);
  }
  return true;
}

// A keyboard break is a Ctrl-Break to the binary's process group, which reaches
// it only through a console the two share (Wine delivers none); any other signal
// ends it as a kill would.
bool StartedDorantek::signal(int signalNumber) {
  if (signalNumber == SIGINT)
    return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process_->id) != 0;
  return ::TerminateProcess(process_->process, static_cast<UINT>(128 + signalNumber)) != 0;
}

RunResult StartedDorantek::finish(int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(process_->console, nullptr, 0, nullptr, &available, nullptr)) break;
    if (available > 0) {
      DWORD got = 0;
      if (!::ReadFile(process_->console, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
      err_.append(buffer, got);
      continue;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::TerminateProcess(process_->process, 128 + 9);
      break;
    }
    ::WaitForSingleObject(process_->process, 10);
  }
  ::WaitForSingleObject(process_->process, INFINITE);
  RunResult result;
  result.status = exitStatusOf(process_->process);
  ::CloseHandle(process_->process);
  process_->process = nullptr;
  result.out = readFile(outPath_);
  result.err = err_;
  if (!process_->keepLineEnds) {
    result.out = withLfLineEnds(result.out);
    result.err = withLfLineEnds(result.err);
  }
  return result;
}

}  // namespace testing_support
