/*
 * Pins the exact output of the small text helpers: fixed fields, integers parsed and printed,
 * saturating sums, quoting, trimming, hashing, dates and UTF-8. Most tests walk a local table of
 * inputs and wanted results, so a new edge case is one more row. The tests share no state and may
 * run in any order. Where a helper appends, it is given text that is already there, so that
 * overwriting it would fail the test.
 */
#include "core/textutil.h"

#include <gtest/gtest.h>

#include <string>

#include "core/datetext.h"
#include "core/utf8.h"

namespace dorantek {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// A field without a NUL gives an empty text, not the whole field: "ABCDE" gives "". The rows with
// a NUL inside need the `s` suffix, since a plain literal would be cut at that NUL before the
// call.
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

// Hex takes all 32 bits and is read as a signed value, so "$FFFFFFFF" is -1 and "$80000000" is
// INT32_MIN. Leading zeros do not count towards the size: "$000000001" has nine digits and is
// still 1.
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

// Positions count from 1 and name the first character that cannot be taken; a text that ends too
// soon gives the position after its end, so "" gives 1 and "$" gives 2. On overflow it is the
// digit that leaves the range: the tenth of "99999999999", not its last. "-2147483648" fails at
// 11, so the lowest value can be written in hex only. Blanks may lead but not follow, and a tab is
// no blank.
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
    // The value is 0 after a fault, the same as for a good "0", so only errorPos tells the two
    // apart.
    EXPECT_EQ(got.value, 0) << c.text;
  }
}

// The width is a minimum and the sign counts towards it: -12 in 5 gets two blanks. 1 << 40 shows
// that values past 32 bits come out whole.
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

// 9232379236109515775 is above the largest signed 64-bit value, so formatting by way of a signed
// type would print a negative number.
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

// A sum of exactly UINT64_MAX is still a true sum; one more would wrap to 0 and must stay at the
// maximum instead.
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

// Each control byte gives one "?", so the length is kept. Quotes inside are not escaped: the
// result is for reading, not for parsing back.
TEST(QuotedText, QuotesAndShowsEachControlByteAsAQuestionMark) {
  EXPECT_EQ(quotedText(""), "\"\"");
  EXPECT_EQ(quotedText("html=/srv/x.html"), "\"html=/srv/x.html\"");
  EXPECT_EQ(quotedText("\x1b[2J\t\r\n\x7F"), "\"?[2J????\"");
  EXPECT_EQ(quotedText(std::string("a\0b", 3)), "\"a?b\"");
  // Blanks, quotes and bytes beyond ASCII are text.
  EXPECT_EQ(quotedText("a \"b\" \xE1\xC3\xA9"), "\"a \"b\" \xE1\xC3\xA9\"");
}

// Only spaces are dropped; a tab or a NUL at the end stays and stops the trimming.
TEST(TrimTrailingBlanks, DropsOnlyTheBlanksAtTheEnd) {
  const struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"GAME.ZIP    ", "GAME.ZIP"},
      {"            ", ""},
      {"", ""},
      {" A B ", " A B"},
      {"A\t", "A\t"},
      {"A\0 "sv, "A\0"sv},
  };
  for (const auto& c : cases) EXPECT_EQ(trimTrailingBlanks(c.text), c.want) << c.text;
}

TEST(Fnv1a, GivesThePublishedValues) {
  EXPECT_EQ(fnv1a(""), 0xCBF29CE484222325u);
  EXPECT_EQ(fnv1a("a"), 0xAF63DC4C8601EC8Cu);
  EXPECT_EQ(fnv1a("foobar"), 0x85944171F73967E8u);
  // Byte by byte, high bytes unsigned, the same as over the whole text.
  std::uint64_t h = kFnvOffsetBasis;
  // Where char is signed, 0xE1 would widen to a negative number and change the hash; the cast
  // keeps it at 225.
  for (const char c : "\xE1\x80"sv) h = fnv1aAdd(h, static_cast<unsigned char>(c));
  EXPECT_EQ(h, fnv1a("\xE1\x80"));
  EXPECT_NE(fnv1a("foobar", 1), fnv1a("foobar"));
}

// The ISO form fills the year to four places with blanks, not zeros (985 gives " 985"), while the
// list form puts the year last and unfilled.
TEST(DateText, ListAndIsoForms) {
  const DateTime when{1992, 3, 5, 7, 8, 9};
  std::string out;
  appendIsoDate(out, when);
  out.push_back(' ');
  appendIsoTime(out, when);
  out.push_back(' ');
  appendListDate(out, when);
  EXPECT_EQ(out, "1992-03-05 07:08:09 03-05-1992");

  // Values no stamp gives still come out whole, as decimal numbers.
  const struct {
    DateTime when;
    std::string text;
  } cases[] = {
      {{2107, 12, 31, 23, 59, 58}, "2107-12-31 23:59:58 12-31-2107"},
      {{1980, 0, 0, 0, 0, 0}, "1980-00-00 00:00:00 00-00-1980"},
      {{1999, 10, 9, 10, 9, 62}, "1999-10-09 10:09:62 10-09-1999"},
      {{985, 15, 31, 24, 60, 99}, " 985-15-31 24:60:99 15-31-985"},
      {{10000, 100, -3, 100, -1, 7}, "10000-100--3 100:-1:07 100--3-10000"},
      {{-1, 1, 1, 0, 0, 0}, "  -1-01-01 00:00:00 01-01--1"},
  };
  for (const auto& c : cases) {
    std::string text;
    appendIsoDate(text, c.when);
    text.push_back(' ');
    appendIsoTime(text, c.when);
    text.push_back(' ');
    appendListDate(text, c.when);
    EXPECT_EQ(text, c.text);
  }
}

TEST(DateText, TwoDigitsPlainDatesAndRfc3339Stamps) {
  const struct {
    int value;
    std::string want;
  } pairs[] = {{0, "00"}, {7, "07"}, {99, "99"}, {100, "100"}, {-1, "-1"}};
  for (const auto& c : pairs) {
    std::string out = "x";
    appendTwoDigits(out, c.value);
    EXPECT_EQ(out, "x" + c.want);
  }

  std::string plain;
  appendPlainDate(plain, {1992, 3, 5, 7, 8, 9});
  plain.push_back(' ');
  appendPlainDate(plain, {2107, 12, 31, 0, 0, 0});
  EXPECT_EQ(plain, "3-5-1992 12-31-2107");

  // West of Greenwich the sign is "-", even less than an hour west.
  const struct {
    // Minutes east of Greenwich: 330 is 5 * 60 + 30, so "+05:30". The offset is only written after
    // the time, which is not shifted by it.
    int offset;
    std::string want;
  } stamps[] = {
      {0, "1992-03-05T07:08:09+00:00"},    {-300, "1992-03-05T07:08:09-05:00"},
      {330, "1992-03-05T07:08:09+05:30"},  {-30, "1992-03-05T07:08:09-00:30"},
      {-570, "1992-03-05T07:08:09-09:30"}, {840, "1992-03-05T07:08:09+14:00"},
  };
  for (const auto& c : stamps) {
    std::string out;
    appendRfc3339(out, {1992, 3, 5, 7, 8, 9}, c.offset);
    EXPECT_EQ(out, c.want) << c.offset;
  }
}

TEST(Utf8, AcceptsWellFormedTextOnly) {
  const struct {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF, the last code point
      {"\x80", false},             // a continuation byte alone
      {"\xC0\xAF", false},         // overlong "/"
      {"\xC1\xBF", false},
      {"\xE0\x80\xAF", false},
      {"\xF0\x80\x80\xAF", false},
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"ab\xC3", false},  // cut short at the end
      {"\xE2\x82", false},
      {"\xC3\x28", false},  // broken off by an ASCII byte
      {"\xE2\x28\xA1", false},
  };
  for (const auto& c : cases) {
    // Printed through gtest so that malformed bytes show as escapes in a failure message.
    EXPECT_EQ(isValidUtf8(c.text), c.valid) << ::testing::PrintToString(std::string(c.text));
  }
}

// Only the first character counts, whatever follows it. Length 0 stands for both empty and
// malformed text, so a loop that advances by the length must stop or skip a byte itself. The
// literal before "A" is split because the hex escape would otherwise take the A as a further
// digit.
TEST(Utf8, DecodesTheFirstCharacter) {
  const struct {
    std::string_view text;
    char32_t codePoint;
    std::size_t length;
  } cases[] = {
      {"A\xC3\xA9", U'A', 1},
      {"\xC3\xA9"
       "A",
       U'\u00E9', 2},
      {"\xE2\x82\xAC", U'\u20AC', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"", 0, 0},
      {"\xA9", 0, 0},
  };
  for (const auto& c : cases) {
    const Utf8Char got = decodeUtf8(c.text);
    EXPECT_EQ(got.codePoint, c.codePoint);
    EXPECT_EQ(got.length, c.length);
  }
}

}  // namespace
}  // namespace dorantek
