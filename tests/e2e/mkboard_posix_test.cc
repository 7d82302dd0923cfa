// The board builder's command line: the drive variables it prints hold wherever
// the board is then run from, also when it was given a relative directory.
// Runs the tool through the shell, as the README shows it on POSIX hosts.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/run.h"

#ifndef MKBOARD_BINARY
#error "MKBOARD_BINARY must name the mkboard executable"
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;

TEST(Mkboard, ARelativeDirectoryGivesAbsoluteDriveDirectories) {
  ScratchDir scratch;
  // A cross-built tool starts through its emulator, whose words come first.
  std::string launcher = DORANTEK_LAUNCHER;
  std::replace(launcher.begin(), launcher.end(), '|', ' ');
  const std::string command = "cd '" + scratch.path() + "' && " + launcher +
                              " '" MKBOARD_BINARY "' '" DORANTEK_SOURCE_DIR
                              "/examples/sample/board.txt' rel/";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, got);
  }
  ASSERT_EQ(::pclose(pipe), 0);
  ASSERT_FALSE(out.empty());
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    SCOPED_TRACE(line);
    const std::size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos);
    const std::string dir = line.substr(eq + 1);
    EXPECT_EQ(dir.front(), '/');
    EXPECT_TRUE(dir.starts_with(fs::canonical(scratch.path()).string() + "/rel/")) << dir;
    EXPECT_EQ(dir.find("//"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir));
  }
}

}  // namespace
