// The two ways a run stops early, and the keyboard break.
//
// The stop helpers throw a Stop, which main catches once: it writes the message,
// lets every open output flush on the way out and returns the exit status.
// Nothing else in the program throws.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace dorantek {

enum class StopKind {
  kFatal,      // one of the numbered messages the program tests for itself
  kIoFailure,  // a failed file operation: "Runtime error NNN at LOCATION."
  kBreak,      // a keyboard break; "^C" is already on the console
};

struct Stop {
  StopKind kind;
  int code;              // message number, or DOS error number
  std::string location;  // for kIoFailure: the operation and the file
};

// The numbered console messages, 1 to 7.
enum FatalCode : int {
  kAreaDatabaseMissing = 1,
  kHeaderMissing = 2,
  kFooterMissing = 3,
  kConfigMissing = 4,
  kSecurityLineInvalid = 5,
  kNewfilesLineInvalid = 6,
  kNoAreaFiles = 7,
};

[[noreturn]] void fatalStop(int code);
[[noreturn]] void ioFailureStop(int errorNumber, std::string location);

// The console lines of message `code`, each ended by "\n"; empty for a code
// outside 1 to 7.
std::string fatalMessageText(int code);

// "Runtime error NNN at LOCATION." with NNN in three digits, ended by "\n".
std::string runtimeErrorLine(int errorNumber, std::string_view location);

// Exit status of a stop.
int exitStatusOf(const Stop& stop);

// Writes `text` to the console, unless a keyboard break is pending: then writes
// "^C" and a line end instead and stops the run.
void consoleWrite(Console& console, std::string_view text);

}  // namespace dorantek
