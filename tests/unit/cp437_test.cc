// The CP437 table: glyphs both ways, control bytes kept or shown.
#include "core/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace dorantek {
namespace {

TEST(Cp437, MapsEachByteToItsIbmPcGlyph) {
  const struct {
    unsigned char byte;
    char16_t glyph;
  } cases[] = {
      {0x41, u'A'},      {0x80, u'\u00C7'}, {0x8E, u'\u00C4'}, {0x9A, u'\u00DC'},
      {0xAE, u'\u00AB'}, {0xBA, u'\u2551'}, {0xE1, u'\u00DF'}, {0xF0, u'\u2261'},
      {0xFF, u'\u00A0'}, {0x01, u'\u263A'}, {0x1F, u'\u25BC'}, {0x7F, u'\u2302'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp437Glyph(c.byte, ControlBytes::kGlyphs), c.glyph) << int{c.byte};
  }
  EXPECT_EQ(cp437Glyph('\n', ControlBytes::kKept), u'\n');
  EXPECT_EQ(cp437Glyph(0x1B, ControlBytes::kKept), u'\x1b');
  EXPECT_EQ(cp437Glyph(0x7F, ControlBytes::kKept), u'\x7f');
  EXPECT_EQ(cp437Glyph(0x9A, ControlBytes::kKept), u'\u00DC');
}

TEST(Cp437, EveryByteComesBackFromItsGlyph) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(utf16ToCp437(cp437ToUtf16(all, ControlBytes::kGlyphs)), all);
  EXPECT_EQ(utf16ToCp437(cp437ToUtf16(all, ControlBytes::kKept)), all);
  EXPECT_EQ(utf16ToCp437(u"\u00DCBER.ZIP"),
            "\x9A"
            "BER.ZIP");
}

TEST(Cp437, ANameWithACharacterOutsideTheTableHasNoForm) {
  for (const std::u16string name : {u"\u0141ODZ.ZIP", u"\u20AC.TXT", u"\U0001F600.ZIP"}) {
    EXPECT_FALSE(utf16ToCp437(name));
  }
}

TEST(Cp437, Utf8OfTheBannerByteAndABoxLine) {
  EXPECT_EQ(cp437ToUtf8("v1.02\xE1\n", ControlBytes::kKept), "v1.02\xC3\x9F\n");
  EXPECT_EQ(cp437ToUtf8("\xBA\xCD", ControlBytes::kKept), "\xE2\x95\x91\xE2\x95\x90");
  EXPECT_EQ(cp437ToUtf8("\x01", ControlBytes::kGlyphs), "\xE2\x98\xBA");
}

}  // namespace
}  // namespace dorantek
