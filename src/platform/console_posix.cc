#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/cp437.h"
#include "platform/dospath.h"
#include "platform/posix_errors.h"
#include "platform/posix_platform.h"
#include "platform/posix_signals.h"

namespace dorantek {

namespace {

// Returns 0, or the DOS error number of the failed write.
int writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t done = ::write(fd, text.data(), text.size());
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return dosErrorOf(errno, IoOperation::kWrite);
    if (done == 0) return kWriteError;
    text.remove_prefix(static_cast<std::size_t>(done));
  }
  return kNoError;
}

// The locale that decides the character set: the first of LC_ALL, LC_CTYPE and
// LANG that is set and not empty.
std::string_view characterLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// True when `locale` ("en_GB.UTF-8", "C.utf8", "de_DE.UTF-8@euro") names UTF-8
// as its character set.
bool namesUtf8(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = locale.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  return equalsIgnoringCase(codeset, "UTF-8") || equalsIgnoringCase(codeset, "UTF8");
}

// SIGINT, SIGTERM and SIGHUP blocked on this thread; a signal sent meanwhile is
// delivered, and its handler runs, once the mask is restored.
class PosixStopSignalHold final : public StopSignalHold {
 public:
  PosixStopSignalHold() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
    held_ = ::pthread_sigmask(SIG_BLOCK, &stops, &previous_) == 0;
  }
  ~PosixStopSignalHold() override {
    if (held_) ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PosixStopSignalHold(const PosixStopSignalHold&) = delete;
  PosixStopSignalHold& operator=(const PosixStopSignalHold&) = delete;

 private:
  sigset_t previous_{};
  bool held_ = false;
};

class PosixConsole final : public Console {
 public:
  PosixConsole() : terminal_(::isatty(STDERR_FILENO) == 1), utf8_(namesUtf8(characterLocale())) {
    installStopSignals();
    // A closed pipe on the console must not end the run before the lists are out.
    std::signal(SIGPIPE, SIG_IGN);
  }

  // A console that cannot take text is not a reason to stop.
  void write(std::string_view text) override {
    if (!utf8_) {
      writeAll(STDERR_FILENO, text);
      return;
    }
    scratch_.clear();
    appendCp437AsUtf8(scratch_, text, ControlBytes::kAsIs);
    writeAll(STDERR_FILENO, scratch_);
  }
  void writeStandardOutput(std::string_view text) override { writeAll(STDOUT_FILENO, text); }
  // An output's document: a failed write is the output's failure.
  int writeStandardOutputUtf8(std::string_view utf8) override {
    return writeAll(STDOUT_FILENO, utf8);
  }
  bool isTerminal() const override { return terminal_; }
  bool takeBreak() override { return takeBreakSignal(); }
  Termination termination() override { return pendingTermination(); }
  std::unique_ptr<StopSignalHold> holdStopSignals() override {
    return std::make_unique<PosixStopSignalHold>();
  }

 private:
  bool terminal_;
  bool utf8_;  // the locale shows UTF-8: CP437 text is transcoded
  std::string scratch_;
};

}  // namespace

void openClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself, since the ones below are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

std::unique_ptr<Console> makePosixConsole() { return std::make_unique<PosixConsole>(); }

}  // namespace dorantek
