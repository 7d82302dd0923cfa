// The search index as its reader takes it: the files it publishes are read back
// here as the search script reads them (the table, a prefix's set where it has
// one, else the words that begin with the prefix in each segment), and each
// query's files are those the words given to the index make.
#include "outputs/searchindex.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "outputs/searchwords.h"
#include "platform/host_platform.h"
#include "support/fakes.h"

namespace dorantek {
namespace {

constexpr std::string_view kDigits =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";

// Adds the files of a set as the index writes it, counted from `first`.
void decodeSet(std::string_view text, std::uint32_t first, std::set<std::uint32_t>& files) {
  std::size_t at = 1;
  const auto number = [&] {
    std::uint64_t value = 0;
    for (;;) {
      const auto digit = kDigits.find(text[at++]);
      if (digit < 32) return value * 32 + digit;
      value = value * 32 + (digit - 32);
    }
  };
  if (text[0] == 'b') {
    for (std::size_t k = 1; k < text.size(); ++k) {
      const auto bits = kDigits.find(text[k]);
      for (std::uint32_t b = 0; b < 6; ++b) {
        if ((bits >> b & 1) != 0) files.insert(first + static_cast<std::uint32_t>(k - 1) * 6 + b);
      }
    }
  } else if (text[0] == 'g') {
    std::uint64_t file = 0;
    while (at < text.size()) {
      file += number();
      files.insert(first + static_cast<std::uint32_t>(file++));
    }
  } else {
    ASSERT_EQ(text[0], 'r') << text;
    std::uint64_t end = 0;
    while (at < text.size()) {
      const std::uint64_t begin = end + number();
      end = begin + number() + 1;
      for (std::uint64_t f = begin; f < end; ++f)
        files.insert(first + static_cast<std::uint32_t>(f));
    }
  }
}

struct Segment {
  std::uint32_t first = 0;
  std::vector<std::pair<std::string, std::string>> words;  // first key, file number
  std::map<std::string, std::string> sets;                 // prefix, file number
};

// The index read back: its table's segments and its files' lines.
class ReadIndex {
 public:
  explicit ReadIndex(const std::map<std::string, std::string>& files) : files_(files) {
    const std::string& table = files.at("search.json");
    static const std::regex segment(
        R"re(\{"first":(\d+),"files":\d+,"words":\[(.*?)\],"sets":\{(.*?)\}\})re");
    static const std::regex word(R"re(\["([^"]*)",(\d+)\])re");
    static const std::regex set(R"re("([^"]*)":(\d+))re");
    for (auto it = std::sregex_iterator(table.begin(), table.end(), segment);
         it != std::sregex_iterator(); ++it) {
      Segment s;
      s.first = static_cast<std::uint32_t>(std::stoul((*it)[1]));
      const std::string words = (*it)[2];
      for (auto w = std::sregex_iterator(words.begin(), words.end(), word);
           w != std::sregex_iterator(); ++w) {
        s.words.emplace_back((*w)[1], (*w)[2]);
      }
      const std::string sets = (*it)[3];
      for (auto p = std::sregex_iterator(sets.begin(), sets.end(), set);
           p != std::sregex_iterator(); ++p) {
        s.sets[(*p)[1]] = (*p)[2];
      }
      segments_.push_back(std::move(s));
    }
  }
  std::size_t segments() const { return segments_.size(); }
  std::size_t setsRead() const { return setsRead_; }

  // The files with a word that begins with `prefix`, as the script finds them.
  std::set<std::uint32_t> filesOf(const std::string& prefix) {
    std::set<std::uint32_t> out;
    for (const Segment& s : segments_) {
      if (const auto set = s.sets.find(prefix); set != s.sets.end()) {
        ++setsRead_;
        for (const std::string& line : lines("search-sets-" + set->second + ".txt")) {
          if (line.substr(0, line.find('\t')) == prefix) {
            decodeSet(std::string_view(line).substr(prefix.size() + 1), s.first, out);
          }
        }
        continue;
      }
      // Every words file whose range may hold the prefix's words.
      for (std::size_t k = 0; k < s.words.size(); ++k) {
        const bool after = k + 1 < s.words.size() && s.words[k + 1].first < prefix &&
                           !s.words[k + 1].first.starts_with(prefix);
        if (after || s.words[k].first > prefix + "\xff") continue;
        for (const std::string& line : lines("search-words-" + s.words[k].second + ".txt")) {
          const std::string key = line.substr(0, line.find('\t'));
          if (key.starts_with(prefix)) {
            decodeSet(std::string_view(line).substr(key.size() + 1), s.first, out);
          }
        }
      }
    }
    return out;
  }

 private:
  std::vector<std::string> lines(const std::string& name) {
    std::vector<std::string> out;
    const std::string& text = files_.at(name);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
  const std::map<std::string, std::string>& files_;
  std::vector<Segment> segments_;
  std::size_t setsRead_ = 0;
};

// An area of the board an index is made of: its number, its name and its
// first file.
struct IndexedArea {
  int number;
  std::string name;
  std::uint32_t firstFile;
};

// The files of the index made of `files` files in `areas`, counted ahead, a
// page every 1,000 files, each file's row "row K" and texts `textsOf(K)`; the
// words of each file, its texts' and its area's name, go to `wordsOf`. Every
// file is published once, on the index's threads (several at once).
std::map<std::string, std::string> indexOf(
    std::uint32_t files, const std::vector<IndexedArea>& areas,
    const std::function<std::vector<std::string>(std::uint32_t)>& textsOf,
    std::map<std::uint32_t, std::set<std::string>>& wordsOf) {
  testing_support::CurrentScratchDir scratch;
  const std::unique_ptr<FileSystem> fileSystem = makeHostFileSystem();
  std::map<std::string, std::string> published;
  std::mutex publishing;
  SearchIndex index(*fileSystem, [&](const std::string& name, std::string_view bytes) {
    const std::lock_guard<std::mutex> lock(publishing);
    EXPECT_EQ(published.count(name), 0u) << name;
    published[name] = std::string(bytes);
  });
  index.setEstimate(files);
  SearchPageWords page;
  std::string rows, run, scratchWord;
  std::uint32_t rowCount = 0;
  std::size_t area = 0;  // the areas begun
  for (std::uint32_t file = 0; file < files; ++file) {
    if (area < areas.size() && areas[area].firstFile == file) {
      if (area != 0) index.areaEnds(file);
      index.areaBegins(areas[area].number, areas[area].name, "", file);
      ++area;
    }
    page.file(file, "row " + std::to_string(file));
    std::vector<std::string> texts = textsOf(file);
    for (const std::string& text : texts) page.text(text);
    texts.push_back(areas[area - 1].name);
    for (const std::string& text : texts) {
      forEachSearchWord(text, scratchWord,
                        [&](std::string_view w) { wordsOf[file].insert(std::string(w)); });
    }
    if (file % 1000 == 999 || file + 1 == files) {
      page.finish(rows, rowCount, run);
      index.take(rows, rowCount, run);
    }
  }
  index.areaEnds(files);
  index.finish(files);
  index.wait();
  return published;
}

// The files whose words `wordsOf` a word beginning with `prefix` is among.
std::set<std::uint32_t> filesWithPrefix(
    const std::map<std::uint32_t, std::set<std::string>>& wordsOf, std::string_view prefix) {
  std::set<std::uint32_t> out;
  for (const auto& [file, words] : wordsOf) {
    for (const std::string& w : words) {
      if (w.starts_with(prefix)) {
        out.insert(file);
        break;
      }
    }
  }
  return out;
}

// 30,000 files in two areas, every file with a word of its own, a word of all,
// one of half and the prefixes they share: some prefixes have many words
// (sets of their own), some few; the index counted ahead, so that it comes in
// segments; every query's files are those of the words given.
TEST(SearchIndex, EachPrefixFindsTheFilesOfItsWordsInEverySegment) {
  std::map<std::uint32_t, std::set<std::string>> wordsOf;
  const auto published = indexOf(
      30000, {{1, "Alpha things", 0}, {2, "Beta things \x84rger", 15000}},
      [](std::uint32_t file) {
        char name[16];
        std::snprintf(name, sizeof name, "N%05u", file);
        return std::vector<std::string>{std::string(name) + " Common " +
                                        (file % 2 == 0 ? "even" : "odd") + " m" +
                                        std::to_string(file % 7) + "x"};
      },
      wordsOf);
  ReadIndex read(published);
  EXPECT_EQ(read.segments(), 3u);
  for (const std::string prefix :
       {"n0", "n1",  "n12", "n123",  "n1234", "n12345", "n29999", "co",    "common", "ev", "odd",
        "m3", "m3x", "al",  "alpha", "be",    "things", "th",     "arger", "zz",     "n3"}) {
    EXPECT_EQ(read.filesOf(prefix), filesWithPrefix(wordsOf, prefix)) << prefix;
  }
  EXPECT_GT(read.setsRead(), 0u) << "prefixes of many words have sets of their own";
  // Rows in blocks, in file order.
  EXPECT_EQ(published.at("search-rows-0.txt").substr(0, 12), "row 0\nrow 1\n");
  EXPECT_TRUE(published.at("search-rows-14.txt").ends_with("row 29999\n"));
}

// Words of every shape a page's folding tells apart: of eight bytes exactly,
// of more that share their first eight, of capitals, of CP437 letters (one
// byte each, "ß" and "Æ" two, Greek letters two bytes of UTF-8), at the start
// and the end of a text, met twice in a file, and so many on one page that its
// table grows; each is found in the files the reference folding gives it.
TEST(SearchIndex, WordsOfEveryShapeAreFoundInTheFilesThatHoldThem) {
  const std::vector<std::string> shapes = {
      "ABCDEFGH",
      "abcdefgh",
      "abcdefghi",
      "abcdefghj",
      "abcdefghijklmnopq",
      "abcdefghijklmnoZ",
      "x",
      "xy",
      "\x81"
      "ber",
      "Stra\xE1"
      "e",
      "\x92on",
      "\xE0\xE1\xE2",
      "caf\x82",
      "CAF\x90",
      "n\xA4o",
      "A1B2C3D4",
      "12345678",
      "123456789",
      "\xE4\xE4\xE4\xE4\xE4",
  };
  std::map<std::uint32_t, std::set<std::string>> wordsOf;
  const auto published = indexOf(
      2500, {{1, "Shapes", 0}},
      [&](std::uint32_t file) {
        // Shapes by the file's number, twice in some, and a continuation line;
        // and a word of the file's own, so that a page holds more than a
        // thousand words.
        std::string text = shapes[file % shapes.size()] + "," + shapes[(file * 7) % shapes.size()] +
                           " " + shapes[file % shapes.size()];
        char own[24];
        std::snprintf(own, sizeof own, " w%0*u", static_cast<int>(4 + file % 9), file);
        text += own;
        return std::vector<std::string>{text, shapes[(file * 3) % shapes.size()]};
      },
      wordsOf);
  ReadIndex read(published);
  std::set<std::string> words;
  for (const auto& [file, held] : wordsOf) words.insert(held.begin(), held.end());
  for (const std::string& word : words) {
    if (word.size() < 2 || (word.size() == 2 && static_cast<unsigned char>(word[0]) >= 0xC0)) {
      continue;  // a word of one character is never asked for
    }
    EXPECT_EQ(read.filesOf(word), filesWithPrefix(wordsOf, word)) << word;
  }
}

}  // namespace
}  // namespace dorantek
