// Code page 437, the character set of every text the program reads and writes,
// and its Unicode form for hosts that show UTF-8.
//
// Bytes 0x80 to 0xFF are the IBM PC glyphs (0xE1 is "ß", 0xF0 "≡"). Bytes 0x00 to
// 0x7F stay what they are: ASCII, with the control bytes (line ends, ESC of a
// terminal sequence) kept as controls, not turned into the PC's pictures.
#pragma once

#include <string>
#include <string_view>

namespace dorantek {

// The Unicode code point of `byte`.
char32_t unicodeOfCp437(unsigned char byte);

// The UTF-8 bytes of `byte` (one to three).
std::string_view utf8OfCp437(unsigned char byte);

// The UTF-8 form of CP437 `text`, and the same appended to `out`.
std::string utf8OfCp437(std::string_view text);
void appendUtf8OfCp437(std::string& out, std::string_view text);

}  // namespace dorantek
