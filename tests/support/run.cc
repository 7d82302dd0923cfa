/*
 * Starts the dorantek binary in forked children on a POSIX host and collects its exit status,
 * standard output and console. runOnce carries one run from start to end, while StartedDorantek
 * keeps a run alive so that a test can talk to it through pipes before finish collects it. Both
 * hand the child to execInDirectory, which becomes the binary or exits. runDorantek compares two
 * runs over the same board, with a DirectorySnapshot putting the files back in between. The
 * captured input and output lie in a scratch directory of their own, so they never count among the
 * board's files.
 */
#include "support/run.h"
#include "support/specialfiles.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#ifndef DORANTEK_BINARY
#error "DORANTEK_BINARY must name the dorantek executable"
#endif

namespace testing_support {

namespace fs = std::filesystem;

namespace {
// The binary runs with TZ=UTC; fixtures date their files in the same zone.
[[maybe_unused]] const bool kUtc = [] {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  return true;
}();
}  // namespace

const bool kPosixHost = true;

ScratchDir::ScratchDir() : ScratchDir(fs::temp_directory_path().string()) {}

ScratchDir::ScratchDir(const std::string& parent) {
  // mkdtemp writes the chosen name over the six X, so the buffer must be writable and holds the
  // real path only after the call.
  std::string pattern = (fs::path(parent) / "dorantek-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // A directory left without its owner's write or search bits could not be emptied. The error_code
  // forms keep the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

bool makeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

ListeningSocket::ListeningSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte must stay zero as the end of the path: with the 108 bytes Linux gives sun_path, 107
  // characters fit and 108 are turned away before a socket is made.
  if (path.size() >= sizeof address.sun_path) return;
  path.copy(address.sun_path, path.size());
  fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, 1) != 0) {
    ::close(fd_);
    // Marks the descriptor as gone, so that the destructor does not close a number that may by
    // then belong to another file.
    fd_ = -1;
  }
}

ListeningSocket::~ListeningSocket() {
  if (fd_ >= 0) ::close(fd_);
}

// A file that cannot be opened reads as empty text, just like an empty one.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool fileExists(const std::string& path) {
  std::error_code ignored;
  // The status of the link itself is asked for, so a symbolic link whose target is missing still
  // exists here.
  return fs::exists(fs::symlink_status(path, ignored));
}

std::set<std::string> filesBelow(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == kBoardLock) continue;
    out.insert(fs::relative(entry.path(), dir).string());
  }
  return out;
}

// Takes the capabilities that pass permission bits out of the bounding set, so
// that a root process loses them at its next exec.
bool dropPermissionOverride() {
  if (::geteuid() != 0) return true;
  // The bounding set limits what an exec may grant, so the caller keeps its present rights until
  // then. A drop cannot be undone, which is why it is made in forked children only.
  return ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
         ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}

bool canRunWithoutPermissionOverride() {
  if (::geteuid() != 0) return true;
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  // The drop is tried in a child to leave the test process as it is; the exit status carries the
  // answer. _exit leaves the buffers and exit handlers copied from the parent alone.
  if (pid == 0) ::_exit(dropPermissionOverride() ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In a forked child: becomes the dorantek binary in `dir`, with a minimal
// environment plus `options.env`.
[[noreturn]] void execInDirectory(const std::string& dir, const RunOptions& options) {
  // Failures before the binary runs come back as its exit status: 126 for the directory, 125 for
  // the limit or the capabilities, 127 for the exec itself.
  if (::chdir(dir.c_str()) != 0) ::_exit(126);
  // The callers have already put their files on 0, 1 and 2, so this closes the redirected streams.
  for (const int fd : options.closed) ::close(fd);
  if (options.openFileLimit > 0) {
    // An emulator (qemu-user) opens files of its own now and then under the
    // same limit; they are not the binary's to count.
    constexpr int kEmulatorDescriptors = 8;
    const int emulator = std::string_view(DORANTEK_LAUNCHER).empty() ? 0 : kEmulatorDescriptors;
    // With a limit of 16 the binary gets 16 when run directly and 24 under a launcher. The hard
    // limit is lowered too, so an unprivileged binary cannot raise it again.
    const auto limit = static_cast<rlim_t>(options.openFileLimit + emulator);
    const rlimit files{limit, limit};
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(125);
  }
  if (options.withoutPermissionOverride && !dropPermissionOverride()) ::_exit(125);
  std::vector<std::string> argvStrings;
  const std::string_view launcher = DORANTEK_LAUNCHER;
  // Splits the launcher at each bar: "a|b" gives "a" and "b", the missing last bar being taken as
  // the end of the text. An empty launcher adds no words, and the binary becomes argv[0].
  for (std::size_t start = 0; start < launcher.size();) {
    const std::size_t bar = std::min(launcher.find('|', start), launcher.size());
    argvStrings.emplace_back(launcher.substr(start, bar - start));
    start = bar + 1;
  }
  argvStrings.emplace_back(DORANTEK_BINARY);
  argvStrings.insert(argvStrings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // These pointers reach into argvStrings, which must not grow or change from here to the exec;
  // the same holds for envStrings below.
  for (auto& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings{"PATH=/usr/bin:/bin", "TZ=UTC"};
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) envStrings.push_back(std::string(keep) + "=" + v);
  }
  for (const auto& [k, v] : options.env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

namespace {

RunResult runOnce(const std::string& dir, const RunOptions& options) {
  ScratchDir io;
  const std::string inPath = io / "in", outPath = io / "out", errPath = io / "err";
  { std::ofstream(inPath, std::ios::binary) << options.input; }
  int master = -1;
  // forkpty puts the terminal on all three standard streams of the child; 0 and 1 are then
  // replaced by files, which leaves only standard error on it.
  pid_t pid = options.terminal ? ::forkpty(&master, nullptr, nullptr, nullptr) : ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = ::open(inPath.c_str(), O_RDONLY);
    // With outputTo set, outPath is never created, and reading it later gives the empty `out`.
    const std::string& outTo = options.outputTo.empty() ? outPath : options.outputTo;
    const int out = ::open(outTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    if (!options.terminal) {
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, 2);
    }
    execInDirectory(dir, options);
  }
  RunResult result;
  if (options.terminal) {
    char buffer[4096];
    // The console is drained before the wait, since a binary blocked on a full terminal would
    // never exit. On Linux the read fails with EIO, rather than returning 0, once the child's side
    // is closed.
    for (;;) {
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      result.err.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(master);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A run ended by SIGKILL (9), for example, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outPath);
  if (!options.terminal) result.err = readFile(errPath);
  return result;
}

// The regular files below a directory with their contents and times, and the
// times of its directories, to put back after a run.
class DirectorySnapshot {
 public:
  explicit DirectorySnapshot(std::string dir) : dir_(std::move(dir)) {
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      const std::string path = entry.path().string();
      // This must come before the next two tests, which follow links and would record the target
      // under the link's name.
      if (entry.is_symlink()) continue;
      if (entry.is_directory()) {
        directories_[path] = timeOf(path);
      } else if (entry.is_regular_file()) {
        files_[path] = {contentOf(path), timeOf(path)};
      }
    }
    // The iterator lists only what is below the directory, so its own time is taken separately.
    directories_[dir_] = timeOf(dir_);
  }

  // Removes the files the run created and puts back those it changed.
  void restore() const {
    // The names are gathered first, so that nothing is deleted under a running iterator.
    std::vector<std::string> created;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.is_regular_file() && !entry.is_symlink() &&
          files_.count(entry.path().string()) == 0) {
        created.push_back(entry.path().string());
      }
    }
    for (const std::string& path : created) fs::remove(path);
    for (const auto& [path, file] : files_) {
      if (!fs::exists(path) || contentOf(path) != file.first) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << file.first;
      }
      // Set after the contents, because writing them changes the time; an unchanged file gets its
      // old time back as well.
      setTime(path, file.second);
    }
    // Directories come last: creating or removing a file above has changed the time of the
    // directory that holds it.
    for (auto it = directories_.rbegin(); it != directories_.rend(); ++it) {
      setTime(it->first, it->second);
    }
  }

  // The bytes of a file; for a large one (the sparse files of the tests, which
  // no run writes) only its size.
  static std::string contentOf(const std::string& path) {
    // 4 << 20 is 4194304: a file of that size is still read whole, while one byte more gives
    // "(4194305 bytes)".
    constexpr std::uintmax_t kLarge = 4 << 20;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error && size > kLarge) return "(" + std::to_string(size) + " bytes)";
    return readFile(path);
  }

  // Every regular file below the directory and its contents.
  static std::map<std::string, std::string> contentsBelow(const std::string& dir) {
    // Unlike filesBelow this keeps the lock file and uses full paths as keys.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file()) out[entry.path().string()] = contentOf(entry.path().string());
    }
    return out;
  }

 private:
  static timespec timeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mtim;
  }
  static void setTime(const std::string& path, const timespec& time) {
    // Only the modification time was recorded, and it serves as the access time too.
    const timespec times[2] = {time, time};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

  std::string dir_;
  std::map<std::string, std::pair<std::string, timespec>> files_;
  std::map<std::string, timespec> directories_;
};

}  // namespace

RunResult runDorantek(const std::string& dir, const RunOptions& options) {
  if (!options.args.empty() || options.terminal) return runOnce(dir, options);
  // Every board of the end-to-end tests runs with one look-up thread and with
  // eight, from the same files: the two runs must end alike, byte for byte.
  const DirectorySnapshot before(dir);
  RunOptions single = options;
  // The arguments are known to be empty here, so nothing of the caller's is overwritten.
  single.args = {"--jobs", "1"};
  const RunResult one = runOnce(dir, single);
  const auto oneFiles = DirectorySnapshot::contentsBelow(dir);
  // The first run's files must be read before this, which wipes them out.
  before.restore();
  RunOptions parallel = options;
  parallel.args = {"--jobs", "8"};
  RunResult eight = runOnce(dir, parallel);
  EXPECT_EQ(one.status, eight.status) << "--jobs 1 and --jobs 8 in " << dir;
  EXPECT_EQ(one.out, eight.out) << "--jobs 1 and --jobs 8 in " << dir;
  EXPECT_EQ(one.err, eight.err) << "--jobs 1 and --jobs 8 in " << dir;
  const auto eightFiles = DirectorySnapshot::contentsBelow(dir);
  EXPECT_EQ(oneFiles.size(), eightFiles.size()) << "--jobs 1 and --jobs 8 in " << dir;
  // Equal counts, with every file of the first run found unchanged in the second, mean that the
  // two sets are the same.
  for (const auto& [path, bytes] : oneFiles) {
    const auto it = eightFiles.find(path);
    EXPECT_TRUE(it != eightFiles.end() && it->second == bytes)
        << path << " differs between --jobs 1 and --jobs 8";
  }
  return eight;
}

struct StartedDorantek::Process {
  // -1 once finish has waited for the process, which tells the destructor that there is nothing
  // left to kill.
  pid_t pid = -1;
  int console = -1;
  int input = -1;  // the test's end of the input pipe
};

StartedDorantek::StartedDorantek(const std::string& dir, const RunOptions& options)
    : outPath_(io_ / "out"), process_(std::make_unique<Process>()) {
  const std::string inPath = io_ / "in";
  { std::ofstream(inPath, std::ios::binary) << options.input; }
  int pipeFds[2];
  // Close-on-exec drops the original pipe ends at the exec, while the copies made by dup2 stay
  // open. Otherwise the binary would hold the writing end of its own input and never see it end.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // One page: the binary waits on its console output once a page is unread.
  if (::fcntl(pipeFds[1], F_SETPIPE_SZ, 4096) < 0) throw std::runtime_error("F_SETPIPE_SZ failed");
  int inputFds[2] = {-1, -1};
  if (options.inputPipe && ::pipe2(inputFds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  process_->pid = ::fork();
  if (process_->pid < 0) throw std::runtime_error("fork failed");
  if (process_->pid == 0) {
    const int in = options.inputPipe ? inputFds[0] : ::open(inPath.c_str(), O_RDONLY);
    // The flag belongs to the open pipe end and so carries over to descriptor 0; the test's
    // writing end stays blocking.
    if (options.inputNonBlocking) ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
    const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(pipeFds[1], 2);
    execInDirectory(dir, options);
  }
  ::close(pipeFds[1]);
  // With the parent's copy of the writing end closed, the console reads as ended once the binary's
  // side has let go of it.
  process_->console = pipeFds[0];
  if (options.inputPipe) {
    ::close(inputFds[0]);
    // The test gives up its reading end, so a write fails once the binary has stopped reading.
    process_->input = inputFds[1];
  }
}

bool StartedDorantek::writeInput(const std::string& text) {
  // A binary that has ended must fail the test, not kill it.
  std::signal(SIGPIPE, SIG_IGN);
  std::size_t done = 0;
  while (done < text.size()) {
    // Waits while the pipe is full, and may take only part of the text; `done` marks where to go
    // on.
    const ssize_t n = ::write(process_->input, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void StartedDorantek::closeInput() {
  if (process_->input >= 0) ::close(process_->input);
  // Lets the destructor call this again after a test has done so.
  process_->input = -1;
}

StartedDorantek::~StartedDorantek() {
  if (process_->pid > 0) {
    ::kill(process_->pid, SIGKILL);
    ::waitpid(process_->pid, nullptr, 0);
  }
  if (process_->console >= 0) ::close(process_->console);
  closeInput();
}

bool StartedDorantek::readConsoleUntil(const std::string& text) {
  char buffer[256];
  // The whole text so far is searched, so a match split over two reads is found and one already
  // read returns at once. Bytes read beyond it stay in err_ for finish.
  while (err_.find(text) == std::string::npos) {
    const ssize_t got = ::read(process_->console, buffer, sizeof buffer);
    if (got <= 0) return false;
    err_.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

bool StartedDorantek::signal(int signalNumber) { return ::kill(process_->pid, signalNumber) == 0; }

// The input pipe is left open here: a binary that reads to the end of its input needs closeInput
// first, or it runs into the timeout.
RunResult StartedDorantek::finish(int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buffer[4096];
  for (;;) {
    pollfd ready{process_->console, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(process_->pid, SIGKILL);
      break;
    }
    // A timeout or an interrupted poll goes round again, and the deadline check above decides. A
    // closed console also wakes the poll, and the read then returns 0.
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = ::read(process_->console, buffer, sizeof buffer);
    if (got <= 0) break;
    err_.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  ::waitpid(process_->pid, &status, 0);
  process_->pid = -1;
  RunResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outPath_);
  // Includes what readConsoleUntil has already taken from the pipe.
  result.err = err_;
  return result;
}

}  // namespace testing_support
