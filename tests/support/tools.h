// Running the tools that check outputs the way their readers would: iconv,
// python3, unzip, xmllint, a headless browser.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace testing_support {

struct ToolResult {
  int status = -1;
  std::string out;  // standard output (standard error goes with it)
};

// Runs `command` with sh in directory `dir`.
inline ToolResult runTool(const std::string& dir, const std::string& command) {
  ToolResult result;
  const std::string full = "cd '" + dir + "' && " + command + " 2>&1";
  FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.out.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// True when `name` is a command on the PATH.
inline bool hasTool(const std::string& name) {
  return runTool("/", "command -v " + name + " >/dev/null").status == 0;
}

// The Debian name of the headless browser, or empty when none is installed.
inline std::string browser() {
  for (const char* name : {"chromium", "chromium-browser"}) {
    if (hasTool(name)) return name;
  }
  return {};
}

}  // namespace testing_support
