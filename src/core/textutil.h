// Text and number helpers shared by every part of the program. Texts are byte
// strings in code page 437, never translated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dorantek {

// The value of a fixed-width text field of a binary record: the bytes before the
// first 0x00 in `field`, or the empty text when the field holds no 0x00 at all.
std::string fixedText(std::string_view field);

struct ParsedInteger {
  std::int32_t value = 0;
  // 0 on success; otherwise the 1-based position of the offending character, or
  // the length plus 1 when the text ended too early. `value` is then 0.
  int errorPos = 0;
};

// Parses leading blanks, an optional sign, then decimal digits or "$" and up to
// eight significant hexadecimal digits (values above 7FFFFFFF come out negative).
// A decimal magnitude above 2^31 - 1 fails.
ParsedInteger parseInteger(std::string_view text);

// The decimal digits of `value` (with "-" when negative), right-aligned with
// blanks to `width`; a longer result is never cut.
std::string formatDecimal(std::int64_t value, int width);

// Appends formatDecimal(value, width) to `out` without a temporary.
void appendDecimal(std::string& out, std::int64_t value, int width);

// The same for the unsigned counts and totals of the lists.
std::string formatUnsignedDecimal(std::uint64_t value, int width);
void appendUnsignedDecimal(std::string& out, std::uint64_t value, int width);

// `text` in double quotes as a console line shows it (an argument, a value of
// the command line): each control byte as "?", so that none moves the cursor
// or clears the terminal a log is read on.
std::string quotedText(std::string_view text);

// `text` without the blanks that end it (a record's name padded to its field).
constexpr std::string_view trimTrailingBlanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// 64-bit FNV-1a: a fast hash of short texts for hash tables and stable names.
// Not a checksum, and not proof against chosen keys.
inline constexpr std::uint64_t kFnvOffsetBasis = 0xCBF29CE484222325u;
inline constexpr std::uint64_t kFnvPrime = 0x100000001B3u;
// The hash `hash` so far, with one more byte.
constexpr std::uint64_t fnv1aAdd(std::uint64_t hash, unsigned char byte) {
  return (hash ^ byte) * kFnvPrime;
}
// The hash of `bytes`, from `basis` (another basis gives another hash).
constexpr std::uint64_t fnv1a(std::string_view bytes, std::uint64_t basis = kFnvOffsetBasis) {
  for (const char c : bytes) basis = fnv1aAdd(basis, static_cast<unsigned char>(c));
  return basis;
}

// a + b, or the largest value when the sum does not fit: a total that stops at
// its ceiling instead of wrapping to a small number.
constexpr std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace dorantek
