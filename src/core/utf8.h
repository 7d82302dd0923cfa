// Reading UTF-8: the one decoder of the program, for every check of a text that
// should be UTF-8 (a host's file name, a text from the command line).
#pragma once

#include <cstddef>
#include <string_view>

namespace dorantek {

struct Utf8Char {
  char32_t codePoint = 0;
  std::size_t length = 0;  // in bytes; 0 when no character starts there
};

// The character at the start of `text`. Length 0 (and code point 0) where none
// is well formed: an empty text, a continuation byte, a sequence cut short or
// broken off, an overlong form, a surrogate, a code point beyond U+10FFFF.
Utf8Char decodeUtf8(std::string_view text);

// True when the whole of `text` is well-formed UTF-8 (the empty text is).
bool isValidUtf8(std::string_view text);

}  // namespace dorantek
