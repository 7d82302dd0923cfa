// The words the web site's search finds files by: runs of letters and digits
// of CP437 text, folded by case and by accent, as UTF-8. "É" and "é" are "e",
// "ü" is "u", "ß" is "ss", "Æ" and "æ" are "ae", "ƒ" is "f", "ª" is "a"; the
// Greek letters of the code page keep their letter, in lower case ("Σ" is "σ").
// Every other byte (blanks, punctuation, lines and boxes, control bytes) ends a
// word. The search script folds what a caller types the same way.
#pragma once

#include <string>
#include <string_view>

namespace dorantek {

// The folded form of CP437 byte `byte` within a word (UTF-8, one or two
// letters); empty for a byte that ends a word.
std::string_view foldedSearchLetter(unsigned char byte);

// Calls `onWord(word)` for each word of `cp437` in order, `word` folded and
// valid until the next call.
template <typename OnWord>
void forEachSearchWord(std::string_view cp437, std::string& scratch, OnWord&& onWord) {
  scratch.clear();
  for (const char c : cp437) {
    const std::string_view letter = foldedSearchLetter(static_cast<unsigned char>(c));
    if (!letter.empty()) {
      scratch.append(letter);
      continue;
    }
    if (!scratch.empty()) {
      onWord(std::string_view(scratch));
      scratch.clear();
    }
  }
  if (!scratch.empty()) {
    onWord(std::string_view(scratch));
    scratch.clear();
  }
}

}  // namespace dorantek
