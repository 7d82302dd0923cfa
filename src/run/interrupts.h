// The console's part in a stop: a keyboard break or a termination request is
// noticed at every console output and between two records, and a wait for input
// cut short by one of them becomes its stop.
#pragma once

#include <string_view>

#include "core/stop.h"
#include "platform/platform.h"

namespace dorantek {

// Stops the run when it has been asked to end: "Terminated." with 143, or
// "Hangup." with 129. Called between two records and at every console output.
// Once the run is published (Console::keepStopRequestsForLater), does nothing.
void checkTermination(Console& console);

// Stops the run as consoleWrite would when a keyboard break or a termination
// request is pending, writing nothing else.
void checkStopRequest(Console& console);

// Once the run is published: whether a keyboard break or a termination request
// came meanwhile (the break is taken).
bool stopRequestedAfterPublication(Console& console);

// The stop that an interrupted wait stands for: the termination when one is
// pending, otherwise a keyboard break, whose "^C" and line end it writes.
Stop interruptionOf(Console& console);

// Writes `text` to the console, unless the run has been asked to end
// (checkTermination) or a keyboard break is pending: then writes "^C" and a line
// end instead and stops the run. Once the run is published, writes `text`.
void consoleWrite(Console& console, std::string_view text);

// Writes the warning `words` as a line of the program's own ("dorantek: ",
// `words`, a line end) with consoleWrite, and counts it: the closing line of the
// run tells how many there were. A warning says that the run's result may not
// be what the sysop wants (an argument ignored, a drive not mapped, a list not
// zipped). Like every console line, it is written on the run's own thread.
void consoleWarn(Console& console, std::string_view words);

}  // namespace dorantek
