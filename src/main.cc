// dorantek: compiles the file lists of a bulletin-board system.
#include <span>
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  dorantek::PosixPlatform host;
  return dorantek::runProgram(host.platform(), args);
}
