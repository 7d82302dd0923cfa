/*
 * Checks groupedDecimal against a table of expected strings, from zero to UINT64_MAX.
 */
#include "app/diagnostics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace dorantek {
namespace {

TEST(GroupedDecimal, PutsACommaBetweenGroupsOfThreeDigits) {
  // 100000 fills its leading group exactly, so no comma may come before it.
  const struct {
    std::uint64_t value;
    const char* want;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234, "1,234"},
      {100000, "100,000"},
      {1234567, "1,234,567"},
      {UINT64_MAX, "18,446,744,073,709,551,615"},
  };
  // EXPECT_EQ lets later rows run after a mismatch; the streamed value tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(groupedDecimal(c.value), c.want) << c.value;
}

}  // namespace
}  // namespace dorantek
