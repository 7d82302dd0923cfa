// The CP437 table against bytes whose glyphs are known, and its reverse.
#include "core/cp437.h"

#include <gtest/gtest.h>

namespace dorantek {
namespace {

TEST(Cp437, KnownGlyphs) {
  struct Case {
    unsigned char byte;
    std::string utf8;
  };
  const Case cases[] = {
      {0x01, "\u263A"}, {0x0D, "\u266A"}, {0x1A, "\u2192"}, {0x41, "A"},
      {0x7F, "\u2302"}, {0x81, "\u00FC"}, {0x9A, "\u00DC"}, {0xAF, "\u00BB"},
      {0xC9, "\u2554"}, {0xE1, "\u00DF"}, {0xF0, "\u2261"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << int(c.byte);
  }
  EXPECT_EQ(cp437ToUtf8("a\r\n\x1b", ControlBytes::kAsIs), "a\r\n\x1b");
}

TEST(Cp437, EveryByteComesBack) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(byte)), byte) << b;
  }
  EXPECT_FALSE(unicodeToCp437(U'\u20AC'));  // the euro sign has no CP437 form
}

TEST(Cp437, ConsoleTextKeepsItsControlBytes) {
  EXPECT_EQ(cp437ToUtf8("v1.02\xE1\n", ControlBytes::kAsIs), "v1.02\xC3\x9F\n");
  EXPECT_EQ(cp437ToUtf8(std::string("\x8E"
                                    "rger\0!",
                                    7),
                        ControlBytes::kAsIs),
            std::string("\xC3\x84rger\0!", 8));
  std::string out = "> ";
  appendCp437AsUtf8(out, "\xF0\xF0", ControlBytes::kAsIs);
  EXPECT_EQ(out, "> \xE2\x89\xA1\xE2\x89\xA1");
  EXPECT_EQ(cp437ToUtf8(""), "");
}

}  // namespace
}  // namespace dorantek
