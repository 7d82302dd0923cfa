// The CP437 table against bytes whose glyphs are known, and its reverse, in UTF-8
// and in UTF-16, with control bytes shown as glyphs or kept.
#include "core/cp437.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/recodingtexts.h"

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
    // Without a second argument control bytes come out as glyphs, so 0x0D is a note here.
    EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << int(c.byte);
  }
  // With kAsIs the same 0x0D stays a carriage return, as line ends and escape sequences need.
  EXPECT_EQ(cp437ToUtf8("a\r\n\x1b", ControlBytes::kAsIs), "a\r\n\x1b");
}

// Getting each of the 256 bytes back also proves that no two of them share a character.
TEST(Cp437, EveryByteComesBack) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(byte)), byte) << b;
  }
  EXPECT_FALSE(unicodeToCp437(U'\u20AC'));  // the euro sign has no CP437 form
}

TEST(Cp437, Utf16OfEachByteIsItsIbmPcGlyph) {
  const struct {
    unsigned char byte;
    char16_t glyph;
  } cases[] = {
      {0x41, u'A'},      {0x80, u'\u00C7'}, {0x8E, u'\u00C4'}, {0x9A, u'\u00DC'},
      {0xAE, u'\u00AB'}, {0xBA, u'\u2551'}, {0xE1, u'\u00DF'}, {0xF0, u'\u2261'},
      {0xFF, u'\u00A0'}, {0x01, u'\u263A'}, {0x1F, u'\u25BC'}, {0x7F, u'\u2302'},
  };
  for (const auto& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(cp437ToUtf16(byte, ControlBytes::kAsGlyphs), std::u16string(1, c.glyph))
        << int{c.byte};
  }
  // kAsIs keeps 0x7F as well as the bytes below 0x20, while 0x9A is still converted.
  EXPECT_EQ(cp437ToUtf16("\n\x1b\x7f\x9a", ControlBytes::kAsIs), u"\n\x1b\x7f\u00DC");
}

TEST(Cp437, EveryByteComesBackFromItsUtf16) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // The way back takes no ControlBytes argument, since it accepts both forms: U+263A and U+0001
  // each give 0x01.
  EXPECT_EQ(utf16ToCp437(cp437ToUtf16(all, ControlBytes::kAsGlyphs)), all);
  EXPECT_EQ(utf16ToCp437(cp437ToUtf16(all, ControlBytes::kAsIs)), all);
  // The expected literal is split because B and E are hex digits and would otherwise join the \x9A
  // escape.
  EXPECT_EQ(utf16ToCp437(u"\u00DCBER.ZIP"),
            "\x9A"
            "BER.ZIP");
}

// One character without a CP437 byte fails the whole name, with no substitute put in. U+1F600 is
// two UTF-16 units, so surrogates are covered too.
TEST(Cp437, ANameWithACharacterOutsideTheTableHasNoForm) {
  for (const std::u16string name : {u"\u0141ODZ.ZIP", u"\u20AC.TXT", u"\U0001F600.ZIP"}) {
    EXPECT_FALSE(utf16ToCp437(name));
  }
}

TEST(Cp437, Utf8OfABoxLineAndAControlGlyph) {
  // 0xBA is U+2551 and 0xCD is U+2550, each three bytes in UTF-8.
  EXPECT_EQ(cp437ToUtf8("\xBA\xCD", ControlBytes::kAsIs), "\xE2\x95\x91\xE2\x95\x90");
  EXPECT_EQ(cp437ToUtf8("\x01", ControlBytes::kAsGlyphs), "\xE2\x98\xBA");
}

TEST(Cp437, ConsoleTextKeepsItsControlBytes) {
  EXPECT_EQ(cp437ToUtf8("v1.02\xE1\n", ControlBytes::kAsIs), "v1.02\xC3\x9F\n");
  // The explicit lengths carry the text past its 0x00. 7 bytes become 8 because 0x8E takes two in
  // UTF-8.
  EXPECT_EQ(cp437ToUtf8(std::string("\x8E"
                                    "rger\0!",
                                    7),
                        ControlBytes::kAsIs),
            std::string("\xC3\x84rger\0!", 8));
  std::string out = "> ";
  // The converted text goes behind what the string already holds, so the prompt stays.
  appendCp437AsUtf8(out, "\xF0\xF0", ControlBytes::kAsIs);
  EXPECT_EQ(out, "> \xE2\x89\xA1\xE2\x89\xA1");
  EXPECT_EQ(cp437ToUtf8(""), "");
}

// Recoding a word at a time gives what recoding each byte on its own gives, for
// tables whose bytes that stand for themselves lie in every sort of range.
TEST(Cp437, ByteRecodingEqualsRecodingEachByte) {
  using Recode = std::function<void(std::string&, unsigned char)>;
  // Builds a table in which the bytes in holes are written as numbers, '&' as {38}, and the others
  // stand for themselves. The inner function copies holes because it outlives this call.
  const auto escaping = [](std::string holes) -> Recode {
    return [holes](std::string& out, unsigned char byte) {
      if (holes.find(static_cast<char>(byte)) != std::string::npos) {
        out.append("{").append(std::to_string(byte)).append("}");
      } else {
        out.push_back(static_cast<char>(byte));
      }
    };
  };
  const struct {
    const char* what;
    Recode recode;
  } tables[] = {
      {"UTF-8, glyphs",
       [](std::string& out, unsigned char b) {
         appendCp437AsUtf8(out, std::string(1, static_cast<char>(b)), ControlBytes::kAsGlyphs);
       }},
      {"UTF-8, control bytes kept",
       [](std::string& out, unsigned char b) {
         appendCp437AsUtf8(out, std::string(1, static_cast<char>(b)), ControlBytes::kAsIs);
       }},
      {"holes at the ends of ASCII", escaping(std::string("\0\x7F", 2) + "&")},
      {"six holes", escaping("\"<>&' ")},
      {"seven holes, more than a word test takes", escaping("\"<>&' \x7E")},
      {"every byte itself",
       [](std::string& out, unsigned char b) { out.push_back(static_cast<char>(b)); }},
      {"only high bytes themselves",
       [](std::string& out, unsigned char b) {
         // Bytes below 0x80 get a dot in front, so none of them stands for itself, though each is
         // still part of its own output.
         if (b < 0x80) out.push_back('.');
         out.push_back(static_cast<char>(b));
       }},
      {"no byte itself",
       [](std::string& out, unsigned char b) { out.append(2, static_cast<char>(b)); }},
      {"a few letters only", escaping("abcdefghijklmnopqrstuvwxyz")},
  };
  const std::vector<std::string> texts =
      recodingTexts(std::string("\0\x01\x1F \"&'<>\\~\x7F\x80\xC9\xFFk", 17));
  for (const auto& table : tables) {
    // One recoding is built for each table and used for all the texts, so append must not carry
    // anything over from one text to the next.
    const ByteRecoding recoding(table.recode);
    for (const std::string& text : texts) {
      // Both strings start with a bracket, which shows that append adds to the output and does not
      // replace it.
      std::string expected = "[";
      // The expected text comes from calling the table's function byte by byte, which is the
      // result the faster path has to match.
      for (const char c : text) table.recode(expected, static_cast<unsigned char>(c));
      std::string out = "[";
      recoding.append(out, text);
      ASSERT_EQ(out, expected) << table.what << ": " << ::testing::PrintToString(text);
    }
  }
}

}  // namespace
}  // namespace dorantek
