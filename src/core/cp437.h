// Code page 437, the character set of the board's texts, and its Unicode form.
//
// The table is the IBM PC's: the graphic glyphs DOS shows for the control bytes
// 0x01-0x1F and 0x7F (a smiling face for 0x01, a house for 0x7F), ASCII for
// 0x20-0x7E, and the accented letters, box drawing and symbols of 0x80-0xFF.
// Every UTF-8 text the program writes, and the names of hosts that spell files in
// UTF-16, see the board's bytes through this one table.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dorantek {

enum class ControlBytes {
  kAsGlyphs,  // 0x01-0x1F and 0x7F become their DOS glyphs (names, descriptions)
  kAsIs,      // they stay what they are (line ends, console control sequences)
};

// The Unicode code point DOS shows for `byte`; 0x00 is U+0000.
char32_t cp437ToUnicode(unsigned char byte);

// The CP437 byte that shows `codePoint`, or nullopt when code page 437 has none.
// U+0000 to U+007F give themselves, and each glyph of 0x01-0x1F and 0x7F gives
// its byte as well.
std::optional<unsigned char> unicodeToCp437(char32_t codePoint);

// Appends the UTF-8 form of CP437 text to `out`.
void appendCp437AsUtf8(std::string& out, std::string_view cp437,
                       ControlBytes controls = ControlBytes::kAsGlyphs);

// The UTF-8 form of CP437 text.
std::string cp437ToUtf8(std::string_view cp437, ControlBytes controls = ControlBytes::kAsGlyphs);

// Appends the UTF-8 encoding of one code point.
void appendUtf8(std::string& out, char32_t codePoint);

// The UTF-16 form of CP437 text, one unit per byte (every glyph of the table lies
// in the Basic Multilingual Plane).
std::u16string cp437ToUtf16(std::string_view cp437,
                            ControlBytes controls = ControlBytes::kAsGlyphs);

// The CP437 bytes of UTF-16 text, or nullopt when it holds a character that code
// page 437 has no byte for (a surrogate pair never has one).
std::optional<std::string> utf16ToCp437(std::u16string_view text);

// The CP437 form of a host's name spelled in UTF-8: nullopt unless `name` is
// valid UTF-8, holds a byte above 0x7F, and every character of it has a CP437
// byte (a name of plain ASCII is its own form and gives nullopt as well).
std::optional<std::string> utf8NameToCp437(std::string_view name);

// True when `name` is valid UTF-8 and holds a character that code page 437 has
// no byte for ("€", a combining accent): a name that no CP437 text can spell.
bool isUtf8WithoutCp437Form(std::string_view name);

// Text recoded byte by byte: each byte's replacement is worked out once, when
// the table is built, and runs of bytes that stand for themselves are copied
// whole.
//
// Runs are found eight bytes at a time: when the table is built, it picks a
// range of ASCII bytes that stand for themselves but for a few (at most
// kMaxHoles, such as "<" and "&" in markup), and a word of eight bytes all in
// the range and none of them a hole is copied without looking at each byte.
class ByteRecoding {
 public:
  // `recode` appends the replacement of one byte (at most 8 bytes) to its string.
  explicit ByteRecoding(const std::function<void(std::string&, unsigned char)>& recode);
  // Appends `text` recoded to `out`.
  void append(std::string& out, std::string_view text) const {
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end) {
      const char* const run = at;
      if (wordRange_) {
        while (end - at >= 8 && wordStandsForItself(at)) at += 8;
      }
      while (at != end && same_[static_cast<unsigned char>(*at)]) ++at;
      if (at != run) out.append(run, static_cast<std::size_t>(at - run));
      if (at == end) return;
      const Piece& piece = pieces_[static_cast<unsigned char>(*at++)];
      out.append(piece.bytes.data(), piece.length);
    }
  }

  static constexpr int kMaxHoles = 6;

 private:
  struct Piece {
    std::uint8_t length = 0;
    std::array<char, 8> bytes{};
  };

  static constexpr std::uint64_t kOnes = 0x0101010101010101u;
  static constexpr std::uint64_t kHighBits = 0x8080808080808080u;

  // True when each of the eight bytes at `at` lies in the word range and is no
  // hole, so that all eight stand for themselves. Each test looks at the high
  // bit of each byte after an addition that cannot carry into the next byte (or
  // that fails the word anyway), so the host's byte order does not matter.
  bool wordStandsForItself(const char* at) const {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    // Every byte below 0x80, at least the lowest byte of the range and at most
    // its highest.
    if (((word | ~(word + aboveLow_) | (word + aboveHigh_)) & kHighBits) != 0) return false;
    for (int i = 0; i < holeCount_; ++i) {
      const std::uint64_t diff = word ^ holes_[static_cast<std::size_t>(i)];
      if (((diff - kOnes) & ~diff & kHighBits) != 0) return false;  // a byte is the hole
    }
    return true;
  }

  std::array<Piece, 256> pieces_{};
  std::array<bool, 256> same_{};
  bool wordRange_ = false;       // false: no range is worth the word test
  std::uint64_t aboveLow_ = 0;   // 0x80 minus the lowest byte of the range, in each byte
  std::uint64_t aboveHigh_ = 0;  // 0x7F minus the highest byte of the range, in each byte
  int holeCount_ = 0;
  std::array<std::uint64_t, kMaxHoles> holes_{};  // each hole's byte in each byte
};

}  // namespace dorantek
