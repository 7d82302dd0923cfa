// The IBM PC character set (code page 437) and Unicode.
//
// The board's names, paths and texts are CP437 bytes. Hosts that name files in
// UTF-16, and consoles that show UTF-8 or UTF-16, see them through this table: the
// IBM PC glyphs for 0x80-0xFF, the smileys, arrows and card suits for 0x01-0x1F and
// the house for 0x7F.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorantek {

// What the bytes 0x01-0x1F and 0x7F become. Console text keeps them as the
// control characters they are (line ends, escape sequences); a file name shows
// their glyphs, since a name can hold no control character.
enum class ControlBytes { kKept, kGlyphs };

// The Unicode character of one CP437 byte.
char16_t cp437Glyph(unsigned char byte, ControlBytes controls);

// `text` in UTF-16, one unit per byte.
std::u16string cp437ToUtf16(std::string_view text, ControlBytes controls);

// `text` in UTF-8.
std::string cp437ToUtf8(std::string_view text, ControlBytes controls);

// The CP437 bytes of `text`, or nullopt when it holds a character that CP437 has
// no byte for. Each control character and each glyph of 0x01-0x1F and 0x7F gives
// its byte.
std::optional<std::string> utf16ToCp437(std::u16string_view text);

}  // namespace dorantek
