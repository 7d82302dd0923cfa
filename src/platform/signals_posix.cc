/*
 * Turns SIGINT, SIGTERM and SIGHUP into two flags and a byte in a pipe, so that a stop is seen
 * both by code that polls the flags and by a wait on the pipe's read end. The handlers do nothing
 * beyond setting a flag and writing that byte.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/posix_signals.h"

namespace dorantek {

namespace {

volatile std::sig_atomic_t breakPending = 0;
volatile std::sig_atomic_t terminationPending = 0;  // the signal number, 0 for none
int wakeRead = -1;
int wakeWrite = -1;

void wake() {
  if (wakeWrite < 0) return;
  // write may change errno, and the handler can run between a failed call and the interrupted
  // code's look at errno.
  const int saved = errno;
  const char byte = 1;
  // A full pipe already wakes every waiter; the byte is not needed then.
  [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite, &byte, 1);
  errno = saved;
}

extern "C" void rememberBreak(int /*signal*/) {
  breakPending = 1;
  wake();
}

extern "C" void rememberTermination(int signal) {
  // The first request wins: SIGHUP followed by SIGTERM still reports kHangup.
  if (terminationPending == 0) terminationPending = signal;
  wake();
}

void install(int signal, void (*handler)(int), bool keepIgnored) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction previous {};
  if (keepIgnored && sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
    return;
  }
  sigaction(signal, &action, nullptr);
}

}  // namespace

void installStopSignals() {
  // The pipe comes before the handlers, so that the first signal finds wakeWrite set. If it cannot
  // be made, the flags work alone.
  if (wakeRead < 0) {
    int fds[2];
    // Non-blocking at both ends: a handler must not stall on a full pipe, and draining must stop
    // at an empty one.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      wakeRead = fds[0];
      wakeWrite = fds[1];
    }
  }
  install(SIGINT, rememberBreak, false);
  install(SIGTERM, rememberTermination, true);
  install(SIGHUP, rememberTermination, true);
}

bool takeBreakSignal() {
  // Several SIGINTs before a take count as one. The wake byte stays in the pipe until
  // drainStopSignalWake reads it.
  if (breakPending == 0) return false;
  breakPending = 0;
  return true;
}

Termination pendingTermination() {
  switch (terminationPending) {
    case 0:
      return Termination::kNone;
    case SIGHUP:
      return Termination::kHangup;
    default:
      return Termination::kTerminate;
  }
}

bool stopSignalPending() { return breakPending != 0 || terminationPending != 0; }

int stopSignalWakeDescriptor() { return wakeRead; }

void drainStopSignalWake() {
  if (wakeRead < 0) return;
  char bytes[64];
  while (::read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace dorantek
