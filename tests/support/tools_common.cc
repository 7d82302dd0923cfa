// Finding the checking tools, on any host that runs them.
#include <string>

#include "support/tools.h"

namespace testing_support {

bool hasTool(const std::string& name) {
  return runTool("/", "command -v " + name + " >/dev/null").status == 0;
}

std::string browser() {
  for (const char* name : {"chromium", "chromium-browser"}) {
    if (hasTool(name)) return name;
  }
  return {};
}

}  // namespace testing_support
