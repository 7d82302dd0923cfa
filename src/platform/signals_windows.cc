// The console control handler. The system runs it on a thread of its own, so the
// main thread acts on what it records at its next check, as with POSIX signals.
//
// When the console window is closed, or the session logs off or shuts down, the
// system ends the process as soon as the handler returns. So the handler waits
// there while the main thread stops the run and exits; the system's own time
// limit ends the wait when the run cannot stop in time.
#include <windows.h>

#include <atomic>

#include "platform/windows_signals.h"

namespace dorantek {

namespace {

std::atomic<bool> breakPending{false};
std::atomic<int> terminationPending{0};  // a Termination, kNone for none
HANDLE wake = nullptr;

void rememberTermination(Termination kind) {
  int none = static_cast<int>(Termination::kNone);
  terminationPending.compare_exchange_strong(none, static_cast<int>(kind));
  if (wake != nullptr) ::SetEvent(wake);
}

BOOL WINAPI onConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      breakPending = true;
      if (wake != nullptr) ::SetEvent(wake);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      rememberTermination(Termination::kHangup);
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      rememberTermination(Termination::kTerminate);
      break;
    default:
      return FALSE;
  }
  // The process ends while this thread waits, once the run has stopped.
  ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void installStopHandler() {
  if (wake == nullptr) wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool takeBreakEvent() { return breakPending.exchange(false); }

Termination pendingTermination() { return static_cast<Termination>(terminationPending.load()); }

bool stopPending() {
  return breakPending.load() || terminationPending.load() != static_cast<int>(Termination::kNone);
}

HANDLE stopWakeEvent() { return wake; }

void clearStopWake() {
  if (wake != nullptr) ::ResetEvent(wake);
  // A stop that arrived meanwhile keeps the event set.
  if (stopPending() && wake != nullptr) ::SetEvent(wake);
}

}  // namespace dorantek
