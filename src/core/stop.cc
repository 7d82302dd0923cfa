/*
 * Ends a run early by throwing a Stop and turns its contents into console text and an exit status.
 * The helpers differ in what they put into the code field: a message number, an error number or
 * the exit status itself, so exitStatusOf must look at the kind first. The host's words are
 * fetched before the throw, since they describe only the thread's last failed call and a later
 * failure could replace them.
 */
#include "core/stop.h"

#include <utility>

#include "core/textutil.h"

namespace dorantek {

void fatalStop(int code, std::string_view file, int error) {
  std::string reason;
  // A stop without an error number, such as a bad configuration line, carries no reason; with one,
  // dosErrorWords fills in when the host has no words.
  if (error != kNoError) {
    reason = lastHostErrorText(error);
    if (reason.empty()) reason = dosErrorWords(error);
  }
  throw Stop{StopKind::kFatal, code, std::string(file), std::move(reason)};
}

void ioFailureStop(int errorNumber, std::string location, std::string reason) {
  ioFailureStop(FailedFile::kDosPath, errorNumber, std::move(location), std::move(reason));
}

void ioFailureStop(FailedFile file, int errorNumber, std::string location, std::string reason) {
  // A reason given by the caller wins. There is no fallback to dosErrorWords here, so the reason
  // may stay empty.
  if (reason.empty()) reason = lastHostErrorText(errorNumber);
  throw Stop{StopKind::kIoFailure, errorNumber, std::move(location), std::move(reason), file};
}

void endedStop(int status, std::string line) {
  throw Stop{StopKind::kEnded, status, std::move(line), {}};
}

void interruptedStop() { throw Stop{StopKind::kInterrupted, 255, {}, {}}; }

void refuseDeviceText(int error, std::string_view name) {
  if (error == kDeviceNotText) {
    // kDeviceNotText is no DOS number, so the stop reports kAccessDenied; the explicit reason
    // keeps unrelated host words out.
    ioFailureStop(kAccessDenied, "open " + std::string(name), "It is a device, not a text file");
  }
}

std::string fatalMessageText(int code) {
  switch (code) {
    case kAreaDatabaseMissing:
      return "Filearea.bbs missing/corrupt.\n";
    case kHeaderMissing:
      return "Header file missing/corrupt.\n";
    case kFooterMissing:
      return "Footer file missing/corrupt.\n";
    case kConfigMissing:
      return "Configuration file missing/corrupt.\n";
    case kSecurityLineInvalid:
      return "Security line in configuration file is invalid.\n"
             "It must be a number between 1 and 32000\n";
    case kNewfilesLineInvalid:
      return "\"Newfiles\" line in configuration file is invalid.\n"
             "It must be a number between 1 and 255\n";
    case kNoAreaFiles:
      return "Error while trying to find Filearea.??? files.\n";
    // The empty text also tells exitStatusOf that the code is unknown.
    default:
      return {};
  }
}

std::string dosErrorWords(int error) {
  switch (error) {
    case kFileNotFound:
      return "File not found";
    case kPathNotFound:
      return "Path not found";
    case kAccessDenied:
      return "Access denied";
    case kReadError:
      return "The file ends early";  // a failed read of the host has words of its own
    case kWriteError:
      return "Write error";
    default:
      return "Error " + formatDecimal(error, 0);
  }
}

std::string runtimeErrorLine(int errorNumber, std::string_view location) {
  std::string digits = formatDecimal(errorNumber, 0);
  // Pads 5 to "005" and leaves 100 alone; the size test also keeps the unsigned subtraction from
  // wrapping.
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  std::string line = "Runtime error ";
  line += digits;
  line += " at ";
  line += location;
  line += ".\n";
  return line;
}

int exitStatusOf(const Stop& stop) {
  switch (stop.kind) {
    case StopKind::kFatal:
      // A numbered message exits with 1, a code without a text with 0.
      return fatalMessageText(stop.code).empty() ? 0 : 1;
    case StopKind::kIoFailure:
      return stop.code;
    case StopKind::kBreak:
    case StopKind::kInterrupted:
      return 255;
    case StopKind::kEnded:
      return stop.code;
  }
  return 0;
}

}  // namespace dorantek
