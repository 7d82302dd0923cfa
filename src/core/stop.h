// The two ways a run stops early, the keyboard break, and the ends forced from
// outside (a termination request, a hang-up, another run on the same board, no
// memory left). The console's part in them is in run/interrupts.h.
//
// The stop helpers throw a Stop, which main catches once: it writes the message,
// lets every open output flush on the way out and returns the exit status.
// Nothing else in the program throws, apart from the library's std::bad_alloc,
// which main catches in the same place.
#pragma once

#include <string>
#include <string_view>

#include "core/doserror.h"

namespace dorantek {

enum class StopKind {
  kFatal,        // one of the numbered messages the program tests for itself
  kIoFailure,    // a failed file operation: "Runtime error NNN at LOCATION."
  kBreak,        // a keyboard break; "^C" is already on the console
  kEnded,        // ended from outside: `location` is the console line, `code` the exit status
  kInterrupted,  // a wait for input was cut short by a break or a termination request
};

// Exit statuses of the ends forced from outside.
inline constexpr int kExitTerminated = 143;  // 128 + SIGTERM, as a shell reports it
inline constexpr int kExitHangup = 129;      // 128 + SIGHUP
inline constexpr int kExitBoardBusy = 5;
inline constexpr int kExitNoMemory = 8;

// How the file of a failed operation is named: by a DOS path (the board's own
// files, the lists and the archives beside them), by a host path (a FILE or DIR
// of the command line, and the files of such a directory), or it is the
// standard output ("-").
enum class FailedFile { kDosPath, kHostPath, kStandardOutputStream };

struct Stop {
  StopKind kind;
  int code;              // message number, or DOS error number
  std::string location;  // for kIoFailure: the operation and the file; for kFatal: the file, if any
  // The host's words for the failure, taken where it happened (empty when the
  // host gave none): shown after the classic line, never instead of it.
  std::string reason;
  FailedFile file = FailedFile::kDosPath;  // for kIoFailure: how `location` names its file
  // Lines of the program's own that follow the explanation, each ended by a
  // line end (which files a failed publication published and which it kept).
  std::string after{};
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

// `file` names the file the message is about and `error` the DOS error number
// of its failed open, when there is one; both only explain the stop.
[[noreturn]] void fatalStop(int code, std::string_view file = {}, int error = kNoError);
// `reason` says why in words; when empty, the host's own words for the last
// failure on this thread that was reported as `errorNumber` are taken.
[[noreturn]] void ioFailureStop(int errorNumber, std::string location, std::string reason = {});
// The same for a file that `file` says is named otherwise than by a DOS path.
[[noreturn]] void ioFailureStop(FailedFile file, int errorNumber, std::string location,
                                std::string reason = {});

// The console lines of message `code`, each ended by "\n"; empty for a code
// outside 1 to 7.
std::string fatalMessageText(int code);

// DOS error number `error` in words ("Access denied"), for a failure the host
// gave no words of its own for; a short read (100) is told as the file ending early.
std::string dosErrorWords(int error);

// "Runtime error NNN at LOCATION." with NNN in three digits, ended by "\n".
std::string runtimeErrorLine(int errorNumber, std::string_view location);

// Ends the run with console line `line` (written without a line end) and exit
// status `status`.
[[noreturn]] void endedStop(int status, std::string line);

// Stops the run after a wait for input came back with kInterrupted.
[[noreturn]] void interruptedStop();

// After a failed open of text file `name` for reading: when the failure was
// kDeviceNotText, stops the run with error 5 at "open <name>"; otherwise returns,
// and the caller reports the missing file as it always does.
void refuseDeviceText(int error, std::string_view name);

// Exit status of a stop.
int exitStatusOf(const Stop& stop);

}  // namespace dorantek
