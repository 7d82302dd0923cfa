// The checking tools on a POSIX host: sh through popen.
#include <stdio.h>
#include <sys/wait.h>

#include <string>

#include "support/tools.h"

namespace testing_support {

ToolResult runTool(const std::string& dir, const std::string& command) {
  ToolResult result;
  const std::string full = "cd '" + dir + "' && " + command + " 2>&1";
  FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  // Reading to end of file before pclose lets the command finish its output, however long, instead
  // of meeting a closed pipe.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.out.append(buffer, got);
  }
  const int status = ::pclose(pipe);
  // Only a normal exit gives a status; a shell ended by a signal counts as -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace testing_support
