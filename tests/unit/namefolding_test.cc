// Names compared without regard to case, and names spelled in UTF-8 seen as
// their CP437 form.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/cp437.h"
#include "platform/dospath.h"

namespace dorantek {
namespace {

// The pairs of capital and small letters the table holds: Latin-1 and Greek
// capitals whose small letter, 0x20 above them in Unicode, has a byte as well.
std::set<std::pair<int, int>> letterPairsOfTheTable() {
  std::set<std::pair<int, int>> pairs;
  for (int upper = 0x80; upper < 0x100; ++upper) {
    const char32_t u = cp437ToUnicode(static_cast<unsigned char>(upper));
    const bool capital = (u >= 0xC0 && u <= 0xDE && u != 0xD7) || (u >= 0x391 && u <= 0x3A9);
    if (!capital) continue;
    if (const auto lower = unicodeToCp437(u + 0x20)) pairs.insert({upper, *lower});
  }
  return pairs;
}

TEST(NameFolding, FoldsAsciiAndTheTenLetterPairsOfTheTableAndNothingElse) {
  const std::set<std::pair<int, int>> pairs = letterPairsOfTheTable();
  const std::set<std::pair<int, int>> expected = {
      {0x80, 0x87}, {0x9A, 0x81}, {0x90, 0x82}, {0x8E, 0x84}, {0x8F, 0x86},
      {0x92, 0x91}, {0x99, 0x94}, {0xA5, 0xA4}, {0xE4, 0xE5}, {0xE8, 0xED},
  };
  EXPECT_EQ(pairs, expected);
  for (int b = 0; b < 256; ++b) {
    int folded = b;
    if (b >= 'A' && b <= 'Z') folded = b + 0x20;
    for (const auto& [upper, lower] : pairs) {
      if (b == upper) folded = lower;
    }
    EXPECT_EQ(static_cast<unsigned char>(foldCase(static_cast<char>(b))), folded) << b;
  }
}

TEST(NameFolding, CaseBlindComparisonsAndWildcards) {
  const struct {
    const char* pattern;
    const char* name;
    bool equal;    // equalsIgnoringCase
    bool matches;  // wildcardMatch
  } cases[] = {
      {"M\x9ALLER.TXT", "m\x81ller.txt", true, true},
      {"\x80\x90\x8E\x8F\x92\x99\xA5\xE4\xE8", "\x87\x82\x84\x86\x91\x94\xA4\xE5\xED", true, true},
      {"\x83", "\xB6", false, false},  // â has no capital in the table
      {"\xE1", "SS", false, false},    // ß stays one letter
      {"\x99*.ZIP", "\x94l.zip", false, true},
      {"?\x9A*", "x\x81yz", false, true},
      {"\x9A", "\xC3\x9C", false, false},  // bytes are compared, not UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(equalsIgnoringCase(c.pattern, c.name), c.equal);
    EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.matches);
  }
}

TEST(NameFolding, Utf8NamesAndTheirCp437Form) {
  // `unspellable`: valid UTF-8 with a character that has no CP437 byte.
  const struct {
    const char* name;
    std::optional<std::string> form;
    bool unspellable = false;
  } cases[] = {
      {"PLAIN.TXT", std::nullopt},                   // ASCII is its own form
      {"MÜLLER.TXT", "M\x9ALLER.TXT"},               // two-byte characters
      {"müller.txt", "m\x81ller.txt"},               //
      {"σφ≡░.ZIP", "\xE5\xED\xF0\xB0.ZIP"},          // Greek, three-byte symbols
      {"☺⌂.TXT", "\x01\x7F.TXT"},                    // the glyphs of control bytes
      {"PRICE€.TXT", std::nullopt, true},            // € has no byte
      {"ÜÂ.TXT", std::nullopt, true},                // nor Â
      {"e\xCC\x81.TXT", std::nullopt, true},         // nor a combining accent
      {"\xF0\x9F\x98\x80.TXT", std::nullopt, true},  // a four-byte character
      {"€\xFF.TXT", std::nullopt},                   // not UTF-8 after all
      {"M\x9ALLER.TXT", std::nullopt},               // a lone continuation byte
      {"\xC3", std::nullopt},                        // cut short
      {"\xC3(", std::nullopt},                       // a lead byte without its follower
      {"\xC1\x9C.TXT", std::nullopt},                // an overlong "\"
      {"\xE0\x81\x9A", std::nullopt},                // an overlong U+005A
      {"\xED\xA0\x80", std::nullopt},                // a surrogate
      {"\xF4\x90\x80\x80", std::nullopt},            // beyond U+10FFFF
      {"\xFF\xFE", std::nullopt},                    // bytes UTF-8 never uses
      {"\xC2\xA0\xC2\xB7", "\xFF\xFA"},              // no-break space, middle dot
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8NameToCp437(c.name), c.form);
    EXPECT_EQ(isUtf8WithoutCp437Form(c.name), c.unspellable);
  }
}

}  // namespace
}  // namespace dorantek
