#include "core/textutil.h"

#include <gtest/gtest.h>

#include <string>

namespace dorantek {
namespace {

using namespace std::string_literals;

TEST(FixedText, StopsAtFirstNulAndIsEmptyWithoutOne) {
  const struct {
    std::string field;
    std::string want;
  } cases[] = {
      {"AB\0CD"s, "AB"},
      {"ABCDE", ""},
      {"\0ABCD"s, ""},
      {"A\0\0\0\0"s, "A"},
      {"\x80\xE1\0z"s, "\x80\xE1"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixedText(c.field), c.want) << c.field;
}

TEST(ParseInteger, AcceptsDecimalHexSignsAndLeadingBlanks) {
  const struct {
    std::string text;
    std::int32_t value;
  } cases[] = {
      {"42", 42},
      {"  42", 42},
      {"+42", 42},
      {"-7", -7},
      {"$1F", 31},
      {"$1f", 31},
      {"$FFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"$20", 32},
      {"-$10", -16},
      {"$000000001", 1},
      {"0", 0},
      {"-1", -1},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", INT32_MIN},
  };
  for (const auto& c : cases) {
    const ParsedInteger got = parseInteger(c.text);
    EXPECT_EQ(got.errorPos, 0) << c.text;
    EXPECT_EQ(got.value, c.value) << c.text;
  }
}

TEST(ParseInteger, ReportsThePositionOfTheFault) {
  const struct {
    std::string text;
    int errorPos;
  } cases[] = {
      {"", 1},
      {" ", 2},
      {"-", 2},
      {"$", 2},
      {"4 2", 2},
      {"42x", 3},
      {"2147483648", 10},
      {"-2147483648", 11},
      {"$100000000", 10},
      {"\t1", 1},
      {"1\0"s, 2},
      {"$G", 2},
      {"+-1", 2},
      {"- 1", 2},
      {"$-1", 2},
      {"$ 1", 2},
      {"1 ", 2},
      {"\xB1", 1},  // a byte above 0x7F is no digit
      {"$FFFFFFFFF", 10},
      {"99999999999", 10},
  };
  for (const auto& c : cases) {
    const ParsedInteger got = parseInteger(c.text);
    EXPECT_EQ(got.errorPos, c.errorPos) << c.text;
    EXPECT_EQ(got.value, 0) << c.text;
  }
}

TEST(FormatDecimal, RightAlignsAndNeverCuts) {
  const struct {
    std::int64_t value;
    int width;
    std::string want;
  } cases[] = {
      {5, 6, "     5"},        {1234567, 6, "1234567"},
      {1992, 2, "1992"},       {0, 0, "0"},
      {-12, 5, "  -12"},       {65535, 0, "65535"},
      {5242880, 7, "5242880"}, {std::int64_t{1} << 40, 7, "1099511627776"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDecimal(c.value, c.width), c.want) << c.value;
}

TEST(AppendDecimal, AppendsWhatFormatDecimalGives) {
  std::string line = "Files:";
  appendDecimal(line, 42, 7);
  appendDecimal(line, -3, 0);
  EXPECT_EQ(line, "Files:     42-3");
}

}  // namespace
}  // namespace dorantek
