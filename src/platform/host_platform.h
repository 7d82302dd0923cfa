// The host this build runs on: the file system, console and clock that main
// builds. Each host's files (host_posix.cc, host_windows.cc) define the makers;
// the build chooses one set.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/taskpool.h"

namespace dorantek {

// The command-line arguments after the program's name, as the program was given
// them: on POSIX the bytes of `argv`; on Windows the wide command line in UTF-8,
// so that a host path may hold any character, whatever the ANSI code page.
std::vector<std::string> hostArguments(int argc, char** argv);

// Opens each of the standard input, output and error that is closed (on Windows:
// has no valid handle) on the null device, so that no file the run opens takes
// its place (and receives console text, or is read as the standard input).
void openClosedHostStreams();

// The file system may hand work to `helpers` (releasing files it has let go
// of), which outlives it; without them it does that work at once.
std::unique_ptr<FileSystem> makeHostFileSystem(TaskPool* helpers = nullptr);
// Also installs the stop handling: a keyboard break is remembered, not fatal, and
// a termination request ends the run at the next record.
std::unique_ptr<Console> makeHostConsole();
std::unique_ptr<Clock> makeHostClock();

// The helper threads of a run on `cpus` CPUs: as many as its busiest user
// keeps at work, the archives' deflating (half the CPUs, at most four: more
// would take CPUs from the look-ups that run at the same time). The health
// audit's directory reads and the file releases, which want fewer, share
// them. None on one CPU, where each task runs on the thread that hands it in.
inline unsigned helperThreadsFor(unsigned cpus) {
  return cpus <= 1 ? 0 : std::clamp(cpus / 2, 1u, 4u);
}

class HostPlatform {
 public:
  HostPlatform()
      : streams_(),
        helpers_(helperThreadsFor(usableCpuCount())),
        fileSystem_(makeHostFileSystem(&helpers_)),
        console_(makeHostConsole()),
        clock_(makeHostClock()),
        platform_{*fileSystem_, *console_, *clock_, &helpers_} {}
  Platform& platform() { return platform_; }

 private:
  struct StandardStreams {
    StandardStreams() { openClosedHostStreams(); }
  };

  // First, so that nothing is opened before the standard streams are taken.
  StandardStreams streams_;
  // Before the file system, which hands its releases to it: gone after it, once
  // every task handed in has run.
  TaskPool helpers_;
  std::unique_ptr<FileSystem> fileSystem_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<Clock> clock_;
  Platform platform_;
};

}  // namespace dorantek
