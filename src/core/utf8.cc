/*
 * Decodes UTF-8 one character at a time: the lead byte fixes the length, each continuation byte
 * adds six bits, and the finished value is checked last. Validation repeats that decode until the
 * text is used up.
 */
#include "core/utf8.h"

namespace dorantek {

Utf8Char decodeUtf8(std::string_view text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07u, least = 0x10000;
  } else {
    return {};  // a continuation byte, or a lead byte UTF-8 never uses
  }
  if (text.size() < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xC0u) != 0x80) return {};
    cp = (cp << 6) | (next & 0x3Fu);
  }
  // E0 80 AF passes the byte checks but yields 0x2F, below the three-byte least of 0x800, so it is
  // refused as overlong.
  if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {};
  return {cp, length};
}

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = decodeUtf8(text).length;
    // Without this exit a length of 0 would remove nothing and the loop would never end.
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace dorantek
