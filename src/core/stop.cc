#include "core/stop.h"

#include <utility>

#include "core/textutil.h"

namespace dorantek {

void fatalStop(int code) { throw Stop{StopKind::kFatal, code, {}}; }

void ioFailureStop(int errorNumber, std::string location) {
  throw Stop{StopKind::kIoFailure, errorNumber, std::move(location)};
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
    default:
      return {};
  }
}

std::string runtimeErrorLine(int errorNumber, std::string_view location) {
  std::string digits = formatDecimal(errorNumber, 0);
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
      return fatalMessageText(stop.code).empty() ? 0 : 1;
    case StopKind::kIoFailure:
      return stop.code;
    case StopKind::kBreak:
      return 255;
  }
  return 0;
}

void consoleWrite(Console& console, std::string_view text) {
  if (console.takeBreak()) {
    console.write("^C\n");
    throw Stop{StopKind::kBreak, 255, {}};
  }
  console.write(text);
}

}  // namespace dorantek
