#include "core/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace dorantek {
namespace {

TEST(Cp437, UpperHalfIsTheIbmPcGlyphs) {
  const struct {
    unsigned char byte;
    char32_t code;
    std::string utf8;
  } cases[] = {
      {0x41, U'A', "A"},
      {0x0A, U'\n', "\n"},
      {0x1B, 0x1B, "\x1B"},
      {0x7F, 0x7F, "\x7F"},
      {0x80, 0x00C7, "\xC3\x87"},
      {0x8E, 0x00C4, "\xC3\x84"},
      {0x9E, 0x20A7, "\xE2\x82\xA7"},
      {0xB0, 0x2591, "\xE2\x96\x91"},
      {0xC9, 0x2554, "\xE2\x95\x94"},
      {0xE1, 0x00DF, "\xC3\x9F"},
      {0xF0, 0x2261, "\xE2\x89\xA1"},
      {0xFE, 0x25A0, "\xE2\x96\xA0"},
      {0xFF, 0x00A0, "\xC2\xA0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicodeOfCp437(c.byte), c.code) << static_cast<int>(c.byte);
    EXPECT_EQ(utf8OfCp437(c.byte), c.utf8) << static_cast<int>(c.byte);
  }
}

TEST(Cp437, EveryByteGivesOneWellFormedCharacter) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const std::string_view utf8 = utf8OfCp437(byte);
    const char32_t code = unicodeOfCp437(byte);
    const std::size_t want = code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
    ASSERT_EQ(utf8.size(), want) << b;
    // No byte of the upper half maps into ASCII or onto another's glyph.
    if (b >= 0x80) {
      EXPECT_GE(code, 0xA0u) << b;
      for (int other = 0x80; other < b; ++other) {
        EXPECT_NE(unicodeOfCp437(static_cast<unsigned char>(other)), code) << b;
      }
    }
  }
}

TEST(Cp437, TranscodesAStringByteByByte) {
  EXPECT_EQ(utf8OfCp437("v1.02\xE1\n"), "v1.02\xC3\x9F\n");
  EXPECT_EQ(utf8OfCp437(std::string("\x8E"
                                    "rger\0!",
                                    7)),
            std::string("\xC3\x84rger\0!", 8));
  std::string out = "> ";
  appendUtf8OfCp437(out, "\xF0\xF0");
  EXPECT_EQ(out, "> \xE2\x89\xA1\xE2\x89\xA1");
  EXPECT_EQ(utf8OfCp437(""), "");
}

}  // namespace
}  // namespace dorantek
