/*
 * Turns pending requests into thrown Stops, termination before break, and gates console output on
 * that check; interruptionOf returns the Stop instead.
 */
#include "run/interrupts.h"

#include <string>

namespace dorantek {

void checkTermination(Console& console) {
  if (console.stopRequestsKeptForLater()) return;
  switch (console.termination()) {
    // No case breaks: endedStop leaves by throwing the Stop that interruptionOf catches.
    case Termination::kNone:
      return;
    case Termination::kTerminate:
      endedStop(kExitTerminated, "Terminated.");
    case Termination::kHangup:
      endedStop(kExitHangup, "Hangup.");
  }
}

Stop interruptionOf(Console& console) {
  try {
    checkTermination(console);
  } catch (const Stop& stop) {
    return stop;
  }
  // A break that arrived during the wait; it is not taken again later.
  console.takeBreak();
  // Written directly, since consoleWrite could itself throw a stop here.
  console.write("^C\n");
  return Stop{StopKind::kBreak, 255, {}, {}};
}

void checkStopRequest(Console& console) {
  checkTermination(console);
  // The test order leaves a break untaken once requests are kept, for
  // stopRequestedAfterPublication to find.
  if (!console.stopRequestsKeptForLater() && console.takeBreak()) {
    console.write("^C\n");
    throw Stop{StopKind::kBreak, 255, {}, {}};
  }
}

bool stopRequestedAfterPublication(Console& console) {
  const bool ended = console.termination() != Termination::kNone;
  // takeBreak comes first so that a termination cannot short-circuit it and leave the break
  // pending.
  return console.takeBreak() || ended;
}

void consoleWrite(Console& console, std::string_view text) {
  checkStopRequest(console);
  console.write(text);
}

void consoleWarn(Console& console, std::string_view words) {
  std::string line = "dorantek: ";
  line.append(words).push_back('\n');
  consoleWrite(console, line);
  // Reached only if consoleWrite did not throw, so an unprinted warning is not counted.
  console.countWarning();
}

}  // namespace dorantek
