// The host this build runs on: the file system, console and clock that main
// builds. Each host's files (host_posix.cc, host_windows.cc) define the makers;
// the build chooses one set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace dorantek {

// The command-line arguments after the program's name, as the program was given
// them: on POSIX the bytes of `argv`; on Windows the wide command line in UTF-8,
// so that a host path may hold any character, whatever the ANSI code page.
std::vector<std::string> hostArguments(int argc, char** argv);

// Opens each of the standard input, output and error that is closed (on Windows:
// has no valid handle) on the null device, so that no file the run opens takes
// its place (and receives console text, or is read as the standard input).
void openClosedHostStreams();

std::unique_ptr<FileSystem> makeHostFileSystem();
// Also installs the stop handling: a keyboard break is remembered, not fatal, and
// a termination request ends the run at the next record.
std::unique_ptr<Console> makeHostConsole();
std::unique_ptr<Clock> makeHostClock();

class HostPlatform {
 public:
  HostPlatform()
      : streams_(),
        fileSystem_(makeHostFileSystem()),
        console_(makeHostConsole()),
        clock_(makeHostClock()),
        platform_{*fileSystem_, *console_, *clock_} {}
  Platform& platform() { return platform_; }

 private:
  struct StandardStreams {
    StandardStreams() { openClosedHostStreams(); }
  };

  // First, so that nothing is opened before the standard streams are taken.
  StandardStreams streams_;
  std::unique_ptr<FileSystem> fileSystem_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<Clock> clock_;
  Platform platform_;
};

}  // namespace dorantek
