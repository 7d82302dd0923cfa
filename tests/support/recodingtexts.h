// Texts that put each kind of byte at every place of an eight-byte word, for
// checking text recoded a word at a time against the same text recoded byte by
// byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dorantek {

// The empty text; every byte on its own; runs of plain letters of 1 to 40 bytes
// (short of, at and past each word end) and a long one; each of `specials` alone
// at every position 0 to 16 of plain texts of 1 to 33 bytes, and twice in one
// word; texts of nothing but specials; every byte value in one text; and mixed
// texts from a fixed pseudo-random sequence.
inline std::vector<std::string> recodingTexts(const std::string& specials) {
  std::vector<std::string> texts{""};
  for (int b = 0; b < 256; ++b) texts.emplace_back(1, static_cast<char>(b));
  for (std::size_t n = 1; n <= 40; ++n) texts.emplace_back(n, 'k');
  texts.emplace_back(5000, 'q');
  const std::size_t lengths[] = {1, 7, 8, 9, 15, 16, 17, 24, 33};
  for (const char special : specials) {
    for (const std::size_t length : lengths) {
      for (std::size_t at = 0; at < length && at <= 16; ++at) {
        std::string text(length, 'm');
        for (std::size_t i = 0; i < length; ++i) text[i] = "Az 09~ b."[i % 9];
        text[at] = special;
        texts.push_back(text);
        if (at + 3 < length) {
          text[at + 3] = special;
          texts.push_back(text);
        }
      }
    }
    texts.emplace_back(17, special);
  }
  texts.push_back(specials + specials + specials);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  texts.push_back(all + all);
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string text(next() % 90, ' ');
    for (char& c : text) {
      const std::uint32_t pick = next() % 64;
      if (pick == 0 && !specials.empty()) {
        c = specials[next() % specials.size()];
      } else if (pick == 1) {
        c = static_cast<char>(next() % 256);
      } else {
        c = static_cast<char>(0x20 + next() % 0x5F);
      }
    }
    texts.push_back(text);
  }
  return texts;
}

}  // namespace dorantek
