// Running the tools that check outputs the way their readers would: iconv,
// python3, unzip, xmllint, a headless browser.
#pragma once

#include <string>

namespace testing_support {

struct ToolResult {
  int status = -1;  // exit status; -1 when the tool could not be run
  std::string out;  // standard output (standard error goes with it)
};

// Runs `command` with sh in directory `dir`.
ToolResult runTool(const std::string& dir, const std::string& command);

// True when `name` is a command on the PATH.
bool hasTool(const std::string& name);

// The Debian name of the headless browser, or empty when none is installed.
std::string browser();

}  // namespace testing_support
