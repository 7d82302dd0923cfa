/*
 * Reads numbers and fixed-width fields from text and turns numbers back into padded digits. The
 * signed and unsigned formatters share one template, so both pad alike, and the functions that
 * return a string wrap those that append. parseInteger reports bad input by position instead of
 * throwing.
 */
#include "core/textutil.h"

#include <charconv>
#include <cstddef>

namespace dorantek {

std::string quotedText(std::string_view text) {
  std::string out(1, '"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, pass the
    // < 0x20 test and become "?".
    out.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
  }
  out.push_back('"');
  return out;
}

std::string fixedText(std::string_view field) {
  const std::size_t end = field.find('\0');
  if (end == std::string_view::npos) return {};
  return std::string(field.substr(0, end));
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

ParsedInteger failAt(std::size_t index) { return {0, static_cast<int>(index) + 1}; }

}  // namespace

ParsedInteger parseInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  // Text with no digits ends here: "-$" fails with errorPos 3.
  if (i == text.size()) return failAt(i);

  std::uint32_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (hex) {
      const int digit = hexDigit(text[i]);
      if (digit < 0) return failAt(i);
      if ((magnitude >> 28) != 0) return failAt(i);  // a 1 bit would leave bit 31
      magnitude = (magnitude << 4) | static_cast<std::uint32_t>(digit);
    } else {
      if (text[i] < '0' || text[i] > '9') return failAt(i);
      const auto digit = static_cast<std::uint32_t>(text[i] - '0');
      // Tested before multiplying, so magnitude cannot wrap. After 214748364, digit 7 passes, but
      // 8 lowers the limit to 214748363 and fails, even behind a "-".
      if (magnitude > (0x7FFFFFFFu - digit) / 10) return failAt(i);
      magnitude = magnitude * 10 + digit;
    }
  }
  // Unsigned negation wraps without overflow: "-5" becomes 0xFFFFFFFB, hence -5, and "-$FFFFFFFF"
  // gives 1.
  const auto value = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
  return {value, 0};
}

namespace {

// The decimal digits of `value`, after enough blanks to make `width`.
template <typename Integer>
void appendRightAligned(std::string& out, Integer value, int width) {
  // The longest 64-bit results take 20 characters, so to_chars cannot run out of room and its
  // error code goes unread.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  const auto length = static_cast<int>(result.ptr - digits);
  if (length < width) out.append(static_cast<std::size_t>(width - length), ' ');
  out.append(digits, result.ptr);
}

}  // namespace

void appendDecimal(std::string& out, std::int64_t value, int width) {
  appendRightAligned(out, value, width);
}

std::string formatDecimal(std::int64_t value, int width) {
  std::string out;
  appendDecimal(out, value, width);
  return out;
}

void appendUnsignedDecimal(std::string& out, std::uint64_t value, int width) {
  appendRightAligned(out, value, width);
}

std::string formatUnsignedDecimal(std::uint64_t value, int width) {
  std::string out;
  appendUnsignedDecimal(out, value, width);
  return out;
}

}  // namespace dorantek
