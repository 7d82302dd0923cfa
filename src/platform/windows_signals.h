// Internal to the Windows host layer: the console events that stop a run. Ctrl-C
// and Ctrl-Break are remembered as a keyboard break; closing the console window
// as a hang-up, and logging off or shutting down as a request to end. Each also
// sets an event that wakes a wait for input (a read from a pipe or the console).
#pragma once

#include <windows.h>

#include "platform/platform.h"

namespace dorantek {

// Installs the console control handler. Safe to call more than once.
void installStopHandler();

// True once after each keyboard break not taken yet.
bool takeBreakEvent();
// The first termination request received, if any.
Termination pendingTermination();
// A break not yet taken or a termination request.
bool stopPending();

// A manual-reset event that is set while a stop is pending, or null.
HANDLE stopWakeEvent();
// Resets it after a wake-up that had nothing left to act on.
void clearStopWake();

}  // namespace dorantek
