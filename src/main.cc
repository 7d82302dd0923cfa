// dorantek: compiles the file lists of a bulletin-board system.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "platform/host_platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words = dorantek::hostArguments(argc, argv);
  const std::vector<std::string_view> args(words.begin(), words.end());
  dorantek::HostPlatform host;
  return dorantek::runProgram(host.platform(), args);
}
