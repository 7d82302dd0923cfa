// The program's start: banner, configuration messages, --help and --version.
#include <gtest/gtest.h>

#include <string>

#include "boardkit.h"
#include "support/run.h"

namespace {

using testing_support::filesBelow;
using testing_support::runDorantek;
using testing_support::ScratchDir;

const std::string kBanner = "DORANTEK - ZOR Allfiles list - v1.02\xE1\n";

TEST(Startup, NoConfigurationGivesMessage4AndTouchesNothing) {
  ScratchDir board;
  const auto result = runDorantek(board.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  ASSERT_EQ(result.err.rfind(kBanner, 0), 0u) << result.err;
  const std::size_t blank = result.err.find("\n\n");
  ASSERT_NE(blank, std::string::npos);
  EXPECT_EQ(result.err.substr(blank + 2), "Configuration file missing/corrupt.\n");
  // Title, maker line, terms line, then the empty line.
  EXPECT_EQ(std::count(result.err.begin(), result.err.begin() + static_cast<long>(blank), '\n'), 2);
  EXPECT_TRUE(filesBelow(board.path()).empty());
}

}  // namespace
