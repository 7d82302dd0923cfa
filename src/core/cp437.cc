/*
 * Converts text between code page 437 and Unicode, with one table as the source for both
 * directions. Single bytes index the table directly; the way back searches a copy sorted by code
 * point. Whole strings to UTF-8 go through a ByteRecoding, which works out the result for each of
 * the 256 byte values once and also looks for an ASCII range that can be copied unchanged. Bytes
 * below 0x20 and 0x7F have two readings, as control codes or as glyphs, and the caller chooses
 * between them where text is converted to Unicode.
 */
#include "core/cp437.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "core/utf8.h"

namespace dorantek {

namespace {

// Indexed by the byte. The control positions hold their glyphs, so code that wants the control
// codes themselves must test for them before looking here.
constexpr std::array<char16_t, 256> kUnicodeOf = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// (code point, byte) for the bytes above 0x7F and the control glyphs, sorted by
// code point for the reverse look-up.
std::array<std::pair<char16_t, unsigned char>, 256> sortedByCodePoint() {
  std::array<std::pair<char16_t, unsigned char>, 256> out{};
  for (std::size_t b = 0; b < 256; ++b) {
    out[b] = {kUnicodeOf[b], static_cast<unsigned char>(b)};
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }
bool isPlainAscii(unsigned char byte) { return byte < 0x80 && !isControl(byte); }

}  // namespace

char32_t cp437ToUnicode(unsigned char byte) { return kUnicodeOf[byte]; }

std::optional<unsigned char> unicodeToCp437(char32_t codePoint) {
  // ASCII code points keep their value, control codes included. Byte 0x07 is thus reached from
  // U+0007 here and from its glyph U+2022 through the search below.
  if (codePoint < 0x80) return static_cast<unsigned char>(codePoint);
  // Built at the first look-up and kept; initialization of a local static is thread-safe.
  static const auto sorted = sortedByCodePoint();
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), codePoint,
                                   [](const auto& entry, char32_t cp) { return entry.first < cp; });
  // lower_bound gives the first entry not below the code point, which may be a different
  // character. A code point above 0xFFFF is past every entry and ends here too.
  if (it == sorted.end() || it->first != codePoint) return std::nullopt;
  return it->second;
}

namespace {

// How a name reads as UTF-8.
enum class Utf8Name { kAscii, kConverted, kWithoutForm, kNotUtf8 };

// Reads `name` as UTF-8; with `out`, the CP437 bytes of what it reads there.
Utf8Name readUtf8Name(std::string_view name, std::string* out) {
  std::size_t i = 0;
  while (i < name.size() && static_cast<unsigned char>(name[i]) < 0x80) ++i;
  // Pure ASCII is told apart because it reads the same in both encodings and needs no conversion.
  if (i == name.size()) return Utf8Name::kAscii;
  if (out != nullptr) out->assign(name.substr(0, i));
  bool withoutForm = false;
  while (i < name.size()) {
    const Utf8Char c = decodeUtf8(name.substr(i));
    // Overrides a missing CP437 form found earlier: a name with one malformed sequence is not
    // UTF-8 at all.
    if (c.length == 0) return Utf8Name::kNotUtf8;
    const auto byte = unicodeToCp437(c.codePoint);
    if (!byte) {
      // Read on: the name may still prove not to be UTF-8.
      withoutForm = true;
      // Ends the collecting but not the checking; the partial text in the caller's string is of no
      // use from here on.
      out = nullptr;
    } else if (out != nullptr) {
      out->push_back(static_cast<char>(*byte));
    }
    i += c.length;
  }
  return withoutForm ? Utf8Name::kWithoutForm : Utf8Name::kConverted;
}

}  // namespace

std::optional<std::string> utf8NameToCp437(std::string_view name) {
  std::string out;
  // Plain ASCII gives nullopt as well, so a result means that the name really was converted. The
  // string may be partly filled in the other cases and is dropped.
  if (readUtf8Name(name, &out) != Utf8Name::kConverted) return std::nullopt;
  return out;
}

bool isUtf8WithoutCp437Form(std::string_view name) {
  return readUtf8Name(name, nullptr) == Utf8Name::kWithoutForm;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Two bytes carry 5 and 6 bits: U+00E9 becomes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+2665 becomes E2 99 A5. Every character of the CP437
    // table fits in this form or a shorter one.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Calls recode once for each byte value and keeps the results, so recode must depend on nothing
// but the byte and append to the string it is given.
ByteRecoding::ByteRecoding(const std::function<void(std::string&, unsigned char)>& recode) {
  std::string text;
  for (std::size_t b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    text.clear();
    recode(text, byte);
    // The length counts too: a byte that becomes several bytes does not stand for itself, even if
    // the first of them equals it.
    same_[b] = text.size() == 1 && static_cast<unsigned char>(text[0]) == byte;
    Piece& piece = pieces_[b];
    // A piece has a fixed size, and a longer result is cut to it; a recoding must fit to come out
    // whole.
    piece.length = static_cast<std::uint8_t>(std::min(text.size(), piece.bytes.size()));
    std::copy_n(text.data(), piece.length, piece.bytes.data());
  }
  // The word range: the ASCII range that holds the most bytes standing for
  // themselves with at most kMaxHoles bytes in it that do not (fewer holes
  // first among equals).
  std::array<int, 129> sameBelow{};  // how many of the bytes below b stand for themselves
  // With these running totals, the count for any range is one subtraction instead of another pass
  // over its bytes.
  for (std::size_t b = 0; b < 128; ++b) sameBelow[b + 1] = sameBelow[b] + (same_[b] ? 1 : 0);
  int bestSame = 0;
  int bestHoles = 0;
  std::size_t bestLow = 0;
  std::size_t bestHigh = 0;
  for (std::size_t low = 0; low < 128; ++low) {
    for (std::size_t high = low; high < 128; ++high) {
      const int same = sameBelow[high + 1] - sameBelow[low];
      const int holes = static_cast<int>(high - low + 1) - same;
      // Raising the upper end never lowers the number of holes, so no longer range from this lower
      // end can qualify.
      if (holes > kMaxHoles) break;
      if (same > bestSame || (same == bestSame && holes < bestHoles)) {
        bestSame = same;
        bestHoles = holes;
        bestLow = low;
        bestHigh = high;
      }
    }
  }
  // A range of a few bytes is not worth the test.
  if (bestSame < 16) return;
  wordRange_ = true;
  // Added to an ASCII byte, the first number sets the top bit from bestLow upwards, the second
  // only above bestHigh. For the range 0x20 to 0x7E they are 0x60 and 0x01: 0x20 + 0x60 and 0x7F +
  // 0x01 both reach 0x80, and neither sum carries beyond 8 bits.
  aboveLow_ = (0x80 - bestLow) * kOnes;
  aboveHigh_ = (0x7F - bestHigh) * kOnes;
  for (std::size_t b = bestLow; b <= bestHigh; ++b) {
    // The range test alone would accept these bytes, so they are kept for a test of their own. The
    // search admitted at most kMaxHoles of them.
    if (!same_[b]) holes_[static_cast<std::size_t>(holeCount_++)] = b * kOnes;
  }
}

namespace {

void appendCp437ByteAsUtf8(std::string& out, unsigned char byte, ControlBytes controls) {
  if (byte < 0x80 && (byte >= 0x20 && byte != 0x7F)) {
    out.push_back(static_cast<char>(byte));
  } else if (controls == ControlBytes::kAsIs && (byte < 0x20 || byte == 0x7F)) {
    out.push_back(static_cast<char>(byte));
  } else {
    appendUtf8(out, kUnicodeOf[byte]);
  }
}

}  // namespace

void appendCp437AsUtf8(std::string& out, std::string_view cp437, ControlBytes controls) {
  // One table for each reading of the control bytes, built on the first call and shared by later
  // ones. With kAsIs all of 0x00 to 0x7F stand for themselves, so its range is the whole of ASCII.
  static const ByteRecoding kGlyphs([](std::string& text, unsigned char byte) {
    appendCp437ByteAsUtf8(text, byte, ControlBytes::kAsGlyphs);
  });
  static const ByteRecoding kAsIs([](std::string& text, unsigned char byte) {
    appendCp437ByteAsUtf8(text, byte, ControlBytes::kAsIs);
  });
  (controls == ControlBytes::kAsIs ? kAsIs : kGlyphs).append(out, cp437);
}

std::string cp437ToUtf8(std::string_view cp437, ControlBytes controls) {
  std::string out;
  // An estimate: accented letters take two bytes and line-drawing characters three, so text full
  // of them still grows the string.
  out.reserve(cp437.size() + cp437.size() / 2);
  appendCp437AsUtf8(out, cp437, controls);
  return out;
}

std::u16string cp437ToUtf16(std::string_view cp437, ControlBytes controls) {
  std::u16string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    // One unit for each byte is enough, as no character in the table lies above 0xFFFF.
    out.push_back(isPlainAscii(byte) || (controls == ControlBytes::kAsIs && isControl(byte))
                      ? static_cast<char16_t>(byte)
                      : kUnicodeOf[byte]);
  }
  return out;
}

std::optional<std::string> utf16ToCp437(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char16_t unit : text) {
    // Each unit is looked up alone. Half of a surrogate pair is not in the table, so characters
    // beyond 0xFFFF make the whole text fail.
    const auto byte = unicodeToCp437(unit);
    if (!byte) return std::nullopt;
    out.push_back(static_cast<char>(*byte));
  }
  return out;
}

}  // namespace dorantek
