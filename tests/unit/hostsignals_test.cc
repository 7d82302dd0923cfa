// The POSIX console's hold on the stop signals: a break that comes while files
// take their names waits until they have.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/posix_platform.h"

namespace dorantek {
namespace {

TEST(HostSignals, ABreakDuringAHoldIsTakenOnceTheHoldEnds) {
  const auto console = makePosixConsole();  // installs the handlers
  while (console->takeBreak()) {
  }
  {
    const auto hold = console->holdStopSignals();
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_FALSE(console->takeBreak());
  }
  EXPECT_TRUE(console->takeBreak());
  // The hold is gone with its scope: a break now is taken at once.
  ASSERT_EQ(std::raise(SIGINT), 0);
  EXPECT_TRUE(console->takeBreak());
}

}  // namespace
}  // namespace dorantek
