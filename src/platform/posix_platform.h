// The POSIX host: the real file system, standard error as the console, the local
// clock. Built once in main.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace dorantek {

std::unique_ptr<FileSystem> makePosixFileSystem();
// Also installs the keyboard-break handling (Ctrl-C is remembered, not fatal).
std::unique_ptr<Console> makePosixConsole();
std::unique_ptr<Clock> makePosixClock();

class PosixPlatform {
 public:
  PosixPlatform()
      : fileSystem_(makePosixFileSystem()),
        console_(makePosixConsole()),
        clock_(makePosixClock()),
        platform_{*fileSystem_, *console_, *clock_} {}
  Platform& platform() { return platform_; }

 private:
  std::unique_ptr<FileSystem> fileSystem_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<Clock> clock_;
  Platform platform_;
};

}  // namespace dorantek
