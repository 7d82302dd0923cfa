// Helper threads on a POSIX host: the asynchronous signals that stop a run are
// taken by the main thread alone, so that the program's own handling of them
// (and an interrupted wait of the main thread) stays as with one thread.
#include <signal.h>

#include "platform/platform.h"

namespace dorantek {

void prepareHelperThread() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    sigaddset(&set, signalNumber);
  }
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace dorantek
