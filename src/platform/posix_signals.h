// Internal to the POSIX host layer: the signals that stop a run. SIGINT is
// remembered as a keyboard break; SIGTERM and SIGHUP as a request to end. Each
// also wakes a wait for input (a read from a terminal or a pipe), which a plain
// flag could not do without a race.
#pragma once

#include "platform/platform.h"

namespace dorantek {

// Installs the handlers; a signal that the parent left ignored (SIGHUP under
// nohup, SIGTERM) stays ignored. Safe to call more than once.
void installStopSignals();

// True once after each SIGINT not taken yet.
bool takeBreakSignal();
// The first termination request received, if any.
Termination pendingTermination();
// A break not yet taken or a termination request.
bool stopSignalPending();

// A descriptor that becomes readable when a stop signal arrives, or -1.
int stopSignalWakeDescriptor();
// Empties it after a wake-up that had nothing left to act on.
void drainStopSignalWake();

}  // namespace dorantek
