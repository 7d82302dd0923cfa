#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>

#include "platform/posix_platform.h"

namespace dorantek {

namespace {

volatile std::sig_atomic_t breakPending = 0;

extern "C" void rememberBreak(int /*signal*/) { breakPending = 1; }

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t done = ::write(fd, text.data(), text.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;  // a console that cannot take text is not a reason to stop
    text.remove_prefix(static_cast<std::size_t>(done));
  }
}

class PosixConsole final : public Console {
 public:
  PosixConsole() : terminal_(::isatty(STDERR_FILENO) == 1) {
    struct sigaction action {};
    action.sa_handler = rememberBreak;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    // A closed pipe on the console must not end the run before the lists are out.
    std::signal(SIGPIPE, SIG_IGN);
  }

  void write(std::string_view text) override { writeAll(STDERR_FILENO, text); }
  void writeStandardOutput(std::string_view text) override { writeAll(STDOUT_FILENO, text); }
  bool isTerminal() const override { return terminal_; }
  bool takeBreak() override {
    if (breakPending == 0) return false;
    breakPending = 0;
    return true;
  }

 private:
  bool terminal_;
};

}  // namespace

std::unique_ptr<Console> makePosixConsole() { return std::make_unique<PosixConsole>(); }

}  // namespace dorantek
