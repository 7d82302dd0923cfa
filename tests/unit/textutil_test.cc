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

TEST(FormatUnsignedDecimal, RightAlignsTheWholeUnsignedRange) {
  const struct {
    std::uint64_t value;
    int width;
    std::string want;
  } cases[] = {
      {0, 7, "      0"},
      {1234567, 7, "1234567"},
      {9232379236109515775u, 7, "9232379236109515775"},
      {UINT64_MAX, 0, "18446744073709551615"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatUnsignedDecimal(c.value, c.width), c.want) << c.value;
    std::string out = "x";
    appendUnsignedDecimal(out, c.value, c.width);
    EXPECT_EQ(out, "x" + c.want);
  }
}

TEST(AddSaturating, StopsAtTheLargestValue) {
  const struct {
    std::uint64_t a, b, want;
  } cases[] = {
      {1, 2, 3},
      {0x7FFFFFFFFFFFFFFFu, 1, 0x8000000000000000u},
      {UINT64_MAX - 1, 1, UINT64_MAX},
      {UINT64_MAX - 1, 2, UINT64_MAX},
      {UINT64_MAX, UINT64_MAX, UINT64_MAX},
      {0, UINT64_MAX, UINT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(addSaturating(c.a, c.b), c.want) << c.a << " + " << c.b;
}

}  // namespace
}  // namespace dorantek
