// The program's entry: the command line, the banner, the three phases
// (configuration, area discovery, list run) and the one place where a stop turns
// into an exit status.
#pragma once

#include <span>
#include <string_view>

#include "platform/platform.h"

namespace dorantek {

inline constexpr int kExitBreak = 255;
inline constexpr int kExitUsage = 1;

// Runs dorantek with the command-line arguments `args` (without the program name)
// and returns the exit status: 0 for a completed run, 1 after a numbered message
// or a bad option, the DOS error number after a failed file operation, 255 after a
// keyboard break.
int runProgram(Platform& platform, std::span<const std::string_view> args);

// The banner written to the console at start-up (four lines, the last empty).
std::string_view bannerText();

// The text of --version.
std::string_view versionText();

}  // namespace dorantek
