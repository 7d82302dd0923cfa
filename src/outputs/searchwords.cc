/*
 * Folds CP437 bytes for the search by looking them up in a 256-entry table built at compile time,
 * where an entry left empty ends a word in forEachSearchWord.
 */
#include "outputs/searchwords.h"

#include <array>

namespace dorantek {

namespace {

struct FoldTable {
  std::array<std::string_view, 256> letters{};
  constexpr FoldTable() {
    for (std::size_t c = '0'; c <= '9'; ++c) letters[c] = kAscii.substr(c - '0', 1);
    for (std::size_t c = 'a'; c <= 'z'; ++c) letters[c] = kAscii.substr(10 + c - 'a', 1);
    // Capitals share the views of the small letters, which begin at place 10 after the digits: 'C'
    // gives substr(12, 1), "c".
    for (std::size_t c = 'A'; c <= 'Z'; ++c) letters[c] = kAscii.substr(10 + c - 'A', 1);
    // The letters of code page 437 above 0x7F, as they fold.
    const std::pair<std::size_t, std::string_view> high[] = {
        {0x80, "c"},      {0x81, "u"},      {0x82, "e"},      {0x83, "a"},      {0x84, "a"},
        {0x85, "a"},      {0x86, "a"},      {0x87, "c"},      {0x88, "e"},      {0x89, "e"},
        {0x8A, "e"},      {0x8B, "i"},      {0x8C, "i"},      {0x8D, "i"},      {0x8E, "a"},
        {0x8F, "a"},      {0x90, "e"},      {0x91, "ae"},     {0x92, "ae"},     {0x93, "o"},
        {0x94, "o"},      {0x95, "o"},      {0x96, "u"},      {0x97, "u"},      {0x98, "y"},
        {0x99, "o"},      {0x9A, "u"},      {0x9F, "f"},      {0xA0, "a"},      {0xA1, "i"},
        {0xA2, "o"},      {0xA3, "u"},      {0xA4, "n"},      {0xA5, "n"},      {0xA6, "a"},
        {0xA7, "o"},      {0xE0, "\u03B1"}, {0xE1, "ss"},     {0xE2, "\u03B3"}, {0xE3, "\u03C0"},
        {0xE4, "\u03C3"}, {0xE5, "\u03C3"}, {0xE6, "\u03BC"}, {0xE7, "\u03C4"}, {0xE8, "\u03C6"},
        {0xE9, "\u03B8"}, {0xEA, "\u03C9"}, {0xEB, "\u03B4"}, {0xED, "\u03C6"}, {0xEE, "\u03B5"},
        {0xFC, "n"},
    };
    for (const auto& [byte, folded] : high) letters[byte] = folded;
  }
  // The table holds views into this string, not copies, so it must have static storage for the
  // returned letters to stay valid.
  static constexpr std::string_view kAscii = "0123456789abcdefghijklmnopqrstuvwxyz";
};

constexpr FoldTable kFold;

}  // namespace

// An unsigned char reaches 255 at most, so the lookup stays inside the 256 entries.
std::string_view foldedSearchLetter(unsigned char byte) { return kFold.letters[byte]; }

}  // namespace dorantek
