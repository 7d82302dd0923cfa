#include "outputs/searchindex.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <queue>
#include <thread>
#include <utility>

#include "core/cp437.h"
#include "core/stop.h"
#include "core/textutil.h"
#include "outputs/searchwords.h"

namespace dorantek {

namespace {

constexpr std::string_view kDigits =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";
// A words file is cut once it holds this much; a prefix whose words take more
// than kHeavyBytes has a set of its own, so that a query for any word reads
// at most two words files (or one sets file) and a few rows files.
constexpr std::size_t kShardBytes = 64 * 1024;
constexpr std::uint64_t kHeavyBytes = 32 * 1024;
constexpr std::size_t kSetsFileBytes = 96 * 1024;
// Runs are merged eight at a time as they come (the logarithmic method: a run
// of eight pages, of 64, of 512, ...), so that few are left for the last
// merge; a merged run larger than kSpillBytes goes to the scratch file.
constexpr std::size_t kMergedAtOnce = 32;
constexpr std::size_t kSpillBytes = 256 * 1024;
// The shares of the files counted ahead (in per cent) at which the files so
// far are written as a segment of their own, on a thread of its own, while the
// stream goes on: what is left for the stream's end is then a fifth. Writing a
// segment takes about a third of the time the stream takes to bring its files,
// so each is written before the next is cut.
constexpr std::uint64_t kCutShares[] = {50, 80};

struct Range {
  std::uint32_t begin;
  std::uint32_t end;
};

char* putVarint(char* out, std::uint64_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<char>(value);
  return out;
}

// One word of a run: its text and its ranges, sorted and apart. Encoded in
// place, in room for the longest form.
void putWord(std::string& out, std::string_view word, const std::vector<Range>& ranges) {
  constexpr std::size_t kLongest = 10;  // of a varint
  const std::size_t at = out.size();
  out.resize(at + word.size() + (2 + 2 * ranges.size()) * kLongest);
  char* p = putVarint(out.data() + at, word.size());
  std::memcpy(p, word.data(), word.size());
  p = putVarint(p + word.size(), ranges.size());
  std::uint32_t last = 0;
  for (const Range& range : ranges) {
    p = putVarint(p, range.begin - last);
    p = putVarint(p, range.end - range.begin);
    last = range.end;
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}

// Reads the words of one run, from memory or from a part of a scratch file
// read in blocks; a word is decoded from contiguous bytes, the block grown
// when one word does not fit.
class RunReader {
 public:
  explicit RunReader(std::string_view memory) : data_(memory.data()), end_(memory.size()) {}
  RunReader(ScratchFile* file, std::uint64_t offset, std::uint64_t size)
      : file_(file), offset_(offset), left_(size), buffer_(64 * 1024) {
    data_ = buffer_.data();
  }

  bool next() {
    for (;;) {
      if (at_ < end_ && decode()) return true;
      if (!more()) {
        if (at_ == end_) return false;
        ioFailureStop(kReadError, "read a search index scratch file");
      }
    }
  }

  std::string_view word;
  std::uint64_t head = 0;  // the word's first eight bytes, the first most significant, zeros after
  std::vector<Range> ranges;
  std::size_t order = 0;  // among the runs merged, for words they share

 private:
  // Decodes the word at at_; false when its bytes run past end_.
  bool decode() {
    const char* p = data_ + at_;
    const char* const end = data_ + end_;
    std::uint64_t size = 0;
    std::uint64_t count = 0;
    if (!varint(p, end, size) || static_cast<std::uint64_t>(end - p) < size) return false;
    const std::string_view text(p, static_cast<std::size_t>(size));
    p += size;
    if (!varint(p, end, count)) return false;
    ranges.resize(static_cast<std::size_t>(count));
    std::uint32_t last = 0;
    for (Range& range : ranges) {
      std::uint64_t gap = 0;
      std::uint64_t length = 0;
      if (!varint(p, end, gap) || !varint(p, end, length)) return false;
      range.begin = last + static_cast<std::uint32_t>(gap);
      range.end = range.begin + static_cast<std::uint32_t>(length);
      last = range.end;
    }
    word = text;
    head = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      head = head << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    }
    at_ = static_cast<std::size_t>(p - data_);
    return true;
  }
  static bool varint(const char*& p, const char* end, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; p < end; shift += 7) {
      const auto b = static_cast<unsigned char>(*p++);
      value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  // Reads on into the block, keeping the word begun; false at the end.
  bool more() {
    if (file_ == nullptr || left_ == 0) return false;
    const std::size_t kept = end_ - at_;
    std::memmove(buffer_.data(), buffer_.data() + at_, kept);
    if (kept == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size() - kept));
    std::size_t got = 0;
    while (got < want) {
      int error = kNoError;
      const std::ptrdiff_t n =
          file_->readAt(offset_ + got, buffer_.data() + kept + got, want - got, error);
      if (n <= 0) ioFailureStop(n < 0 ? error : kReadError, "read a search index scratch file");
      got += static_cast<std::size_t>(n);
    }
    offset_ += got;
    left_ -= got;
    data_ = buffer_.data();
    at_ = 0;
    end_ = kept + got;
    return true;
  }

  const char* data_ = nullptr;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  ScratchFile* file_ = nullptr;
  std::uint64_t offset_ = 0;
  std::uint64_t left_ = 0;
  std::vector<char> buffer_;
};

// Merges sorted runs (external merge): `emit(word, ranges)` once per word, in
// byte order, its ranges from every run sorted and joined. A heap of the
// runs by their current word; a word that one run alone holds (most of them)
// is handed on from that run's own buffers.
template <typename Emit>
void mergeRuns(std::vector<std::unique_ptr<RunReader>>& readers, Emit&& emit) {
  // Of runs at the same word, the one given first comes first: runs are given
  // in the order of their files, so that a word's ranges stay in order.
  std::vector<RunReader*> heap;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    readers[i]->order = i;
    if (readers[i]->next()) heap.push_back(readers[i].get());
  }
  // Words are told apart by their first eight bytes first (zeros after a
  // short word, which no word holds).
  const auto same = [](const RunReader* a, const RunReader* b) {
    return a->head == b->head && a->word == b->word;
  };
  const auto before = [](const RunReader* a, const RunReader* b) {
    if (a->head != b->head) return a->head < b->head;
    const int order = a->word.compare(b->word);
    return order != 0 ? order < 0 : a->order < b->order;
  };
  const auto siftDown = [&](std::size_t at) {
    const std::size_t n = heap.size();
    RunReader* moving = heap[at];
    for (;;) {
      std::size_t child = 2 * at + 1;
      if (child >= n) break;
      if (child + 1 < n && before(heap[child + 1], heap[child])) ++child;
      if (!before(heap[child], moving)) break;
      heap[at] = heap[child];
      at = child;
    }
    heap[at] = moving;
  };
  for (std::size_t i = heap.size() / 2; i-- > 0;) siftDown(i);
  const auto advanceTop = [&] {
    if (heap.front()->next()) {
      siftDown(0);
      return;
    }
    heap.front() = heap.back();
    heap.pop_back();
    if (!heap.empty()) siftDown(0);
  };
  const auto secondHas = [&](const RunReader* top) {
    return (heap.size() > 1 && same(heap[1], top)) || (heap.size() > 2 && same(heap[2], top));
  };
  std::string word;
  std::vector<Range> ranges;
  while (!heap.empty()) {
    RunReader* top = heap.front();
    if (!secondHas(top)) {
      emit(top->word, top->ranges);
      advanceTop();
      continue;
    }
    word.assign(top->word);
    const std::uint64_t head = top->head;
    ranges = top->ranges;
    advanceTop();
    bool sorted = true;
    while (!heap.empty() && heap.front()->head == head && heap.front()->word == word) {
      const std::vector<Range>& more = heap.front()->ranges;
      if (!ranges.empty() && !more.empty() && more.front().begin < ranges.back().end) {
        sorted = false;
      }
      ranges.insert(ranges.end(), more.begin(), more.end());
      advanceTop();
    }
    if (!sorted) {
      std::sort(ranges.begin(), ranges.end(),
                [](const Range& a, const Range& b) { return a.begin < b.begin; });
    }
    // Join ranges that touch or overlap.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      if (kept > 0 && ranges[i].begin <= ranges[kept - 1].end) {
        ranges[kept - 1].end = std::max(ranges[kept - 1].end, ranges[i].end);
      } else {
        ranges[kept++] = ranges[i];
      }
    }
    ranges.resize(kept);
    emit(std::string_view(word), ranges);
  }
}

std::size_t digitsOf(std::uint64_t value) {
  return value < 32 ? 1 : (static_cast<std::size_t>(std::bit_width(value)) + 4) / 5;
}

void putDigits(std::string& out, std::uint64_t value) {
  char digits[13];
  const std::size_t n = digitsOf(value);
  for (std::size_t i = 0; i < n; ++i) {
    const auto group = static_cast<std::size_t>((value >> (5 * (n - 1 - i))) & 31);
    digits[i] = kDigits[i + 1 == n ? group : group + 32];
  }
  out.append(digits, n);
}

// Sets the bits of `range` in `bits`.
void setBits(std::vector<std::uint64_t>& bits, const Range& range) {
  if (range.begin >= range.end) return;
  const std::uint32_t first = range.begin / 64;
  const std::uint32_t last = (range.end - 1) / 64;
  const std::uint64_t from = ~std::uint64_t{0} << (range.begin % 64);
  const std::uint64_t to = ~std::uint64_t{0} >> (63 - (range.end - 1) % 64);
  if (first == last) {
    bits[first] |= from & to;
    return;
  }
  bits[first] |= from;
  for (std::uint32_t i = first + 1; i < last; ++i) bits[i] = ~std::uint64_t{0};
  bits[last] |= to;
}

// A set as its shortest form (see the header). `bits`: the set as a bitmap
// already, or null.
void encodeSet(std::string& out, const std::vector<Range>& ranges,
               const std::vector<std::uint64_t>* bits = nullptr) {
  std::uint64_t gaps = 0;
  std::uint64_t runs = 0;
  std::uint32_t last = 0;
  for (const Range& range : ranges) {
    gaps += digitsOf(range.begin - last) + (range.end - range.begin - 1);
    runs += digitsOf(range.begin - last) + digitsOf(range.end - range.begin - 1);
    last = range.end;
  }
  const std::uint64_t bitmap = (static_cast<std::uint64_t>(last) + 5) / 6;
  last = 0;
  if (gaps <= runs && gaps <= bitmap) {
    out.push_back('g');
    for (const Range& range : ranges) {
      putDigits(out, range.begin - last);
      out.append(range.end - range.begin - 1, kDigits[0]);
      last = range.end;
    }
  } else if (runs <= bitmap) {
    out.push_back('r');
    for (const Range& range : ranges) {
      putDigits(out, range.begin - last);
      putDigits(out, range.end - range.begin - 1);
      last = range.end;
    }
  } else {
    out.push_back('b');
    std::vector<std::uint64_t> own;
    if (bits == nullptr) {
      own.assign(last / 64 + 2, 0);
      for (const Range& range : ranges) setBits(own, range);
      bits = &own;
    }
    // Six bits a digit, across the words of the bitmap.
    const std::size_t from = out.size();
    out.resize(from + bitmap);
    char* const digits = out.data() + from;
    for (std::uint64_t digit = 0; digit < bitmap; ++digit) {
      const std::uint64_t at = digit * 6;
      std::uint64_t v = (*bits)[at / 64] >> (at % 64);
      if (at % 64 > 58 && at / 64 + 1 < bits->size()) v |= (*bits)[at / 64 + 1] << (64 - at % 64);
      digits[digit] = kDigits[v & 63];
    }
  }
}

// The union of the sets of a prefix's words: ranges while they are few, a
// bitmap of every file past that.
class SetUnion {
 public:
  void reset(std::uint32_t files) {
    files_ = files;
    ranges_.clear();
    bits_.clear();
    dense_ = false;
  }
  void add(const std::vector<Range>& ranges) {
    if (dense_) {
      for (const Range& range : ranges) setBits(range);
      return;
    }
    if (ranges.empty()) return;
    if (ranges_.empty() || ranges.front().begin > ranges_.back().end) {
      // After what is held: appended (the usual case, words in file order).
      ranges_.insert(ranges_.end(), ranges.begin(), ranges.end());
      if (ranges_.size() > files_ / 64 + 16) makeDense();
      return;
    }
    merged_.clear();
    merged_.reserve(ranges_.size() + ranges.size());
    std::merge(ranges_.begin(), ranges_.end(), ranges.begin(), ranges.end(),
               std::back_inserter(merged_),
               [](const Range& a, const Range& b) { return a.begin < b.begin; });
    ranges_.clear();
    for (const Range& range : merged_) {
      if (!ranges_.empty() && range.begin <= ranges_.back().end) {
        ranges_.back().end = std::max(ranges_.back().end, range.end);
      } else {
        ranges_.push_back(range);
      }
    }
    if (ranges_.size() > files_ / 64 + 16) makeDense();
  }
  // A dense set as a bitmap of every file (files / 64 + 1 words).
  void addBits(const std::vector<std::uint64_t>& bits) {
    if (!dense_) makeDense();
    for (std::size_t i = 0; i < bits_.size(); ++i) bits_[i] |= bits[i];
  }
  void add(const SetUnion& other) {
    if (!other.dense_) {
      add(other.ranges_);
      return;
    }
    if (!dense_) makeDense();
    for (std::size_t i = 0; i < bits_.size(); ++i) bits_[i] |= other.bits_[i];
  }
  const std::vector<Range>& ranges() {
    if (dense_) {
      ranges_.clear();
      const auto extend = [this](std::uint32_t begin, std::uint32_t end) {
        if (!ranges_.empty() && ranges_.back().end == begin) {
          ranges_.back().end = end;
        } else {
          ranges_.push_back({begin, end});
        }
      };
      // The runs of ones, word by word.
      for (std::size_t i = 0; i < bits_.size(); ++i) {
        std::uint64_t word = bits_[i];
        const auto base = static_cast<std::uint32_t>(i * 64);
        while (word != 0) {
          const auto begin = static_cast<std::uint32_t>(std::countr_zero(word));
          const auto length = static_cast<std::uint32_t>(std::countr_one(word >> begin));
          extend(base + begin, base + begin + length);
          word = begin + length == 64 ? 0 : word & (~std::uint64_t{0} << (begin + length));
        }
      }
    }
    return ranges_;
  }

 private:
  void makeDense() {
    dense_ = true;
    bits_.assign(files_ / 64 + 1, 0);
    for (const Range& range : ranges_) setBits(range);
    ranges_.clear();
  }
  void setBits(const Range& range) { dorantek::setBits(bits_, range); }

  std::uint32_t files_ = 0;
  bool dense_ = false;
  std::vector<Range> ranges_;
  std::vector<Range> merged_;
  std::vector<std::uint64_t> bits_;
};

void appendJsonString(std::string& out, std::string_view utf8) {
  out.push_back('"');
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
      static constexpr char kHex[] = "0123456789abcdef";
      out.append("\\u00");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

bool startsCharacter(std::string_view word, std::size_t at) {
  return at == word.size() || (static_cast<unsigned char>(word[at]) & 0xC0) != 0x80;
}

}  // namespace

// --- SearchPageWords --------------------------------------------------------

namespace {

// A hash of a word of `size` bytes, the first eight as `head` and the rest at
// `rest`.
std::uint64_t wordHash(std::uint64_t head, const char* rest, std::size_t size) {
  std::uint64_t hash = (head ^ (size * 0x9E3779B97F4A7C15u)) * 0xFF51AFD7ED558CCDu;
  for (std::size_t i = 8; i < size; ++i) {
    hash = (hash ^ static_cast<unsigned char>(rest[i - 8])) * 0x100000001B3u;
  }
  hash ^= hash >> 32;
  hash *= 0xC4CEB9FE1A85EC53u;
  return hash ^ (hash >> 29);
}

// The fold of each byte where it is one byte; 1 where it is two (kSearchFolds
// has them), 0 where the byte ends a word.
const std::array<unsigned char, 256> kOneByteFolds = [] {
  std::array<unsigned char, 256> folds{};
  for (std::size_t c = 0; c < folds.size(); ++c) {
    const SearchFold& fold = kSearchFolds[c];
    folds[c] = fold.size == 1 ? static_cast<unsigned char>(fold.bytes[0]) : fold.size == 0 ? 0 : 1;
  }
  return folds;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// The high bit of each of the eight bytes of `bytes` that lies from `low` to
// `high` (both below 0x80); a byte above 0x7F never does.
constexpr std::uint64_t asciiWithin(std::uint64_t bytes, unsigned char low, unsigned char high) {
  const std::uint64_t seven = bytes & ~kHighBits;  // no addition below carries into the next byte
  const std::uint64_t atLeast = seven + (0x80 - low) * kOnes;
  const std::uint64_t above = seven + (0x7F - high) * kOnes;
  return atLeast & ~above & ~bytes & kHighBits;
}

}  // namespace

void SearchPageWords::clear() {
  recentHeads_.fill(0);
  rows_.clear();
  rowCount_ = 0;
  arena_.clear();
  words_.clear();
  std::fill(table_.begin(), table_.end(), 0);
  hits_.clear();
}

void SearchPageWords::file(std::uint32_t number, std::string_view row) {
  current_ = number;
  rows_.append(row).push_back('\n');
  ++rowCount_;
}

void SearchPageWords::text(std::string_view cp437) {
  // Each word is folded into fold_, its first eight bytes also gathered in a
  // number on the way (most words' whole); a byte folds to two at most. A
  // word of eight ASCII letters and digits or fewer is folded eight bytes at
  // a time, from a copy of the text with eight zeros after it.
  if (fold_.size() < 2 * cp437.size() + 8) fold_.resize(2 * cp437.size() + 8);
  if (padded_.size() < cp437.size() + 8) padded_.resize(cp437.size() + 8);
  std::memcpy(padded_.data(), cp437.data(), cp437.size());
  std::memset(padded_.data() + cp437.size(), 0, 8);
  char* const word = fold_.data();
  const char* at = padded_.data();
  const char* const end = at + cp437.size();
  for (;;) {
    while (at != end && kOneByteFolds[static_cast<unsigned char>(*at)] == 0) ++at;
    if (at == end) return;
    if constexpr (std::endian::native == std::endian::little) {
      std::uint64_t bytes;
      std::memcpy(&bytes, at, sizeof bytes);
      const std::uint64_t upper = asciiWithin(bytes, 'A', 'Z');
      const std::uint64_t others =
          ~(asciiWithin(bytes, '0', '9') | upper | asciiWithin(bytes, 'a', 'z')) & kHighBits;
      const auto size = static_cast<std::size_t>(std::countr_zero(others) / 8);  // 8 for none
      // Ended by a byte that ends a word, not by a letter above 0x7F.
      if (kOneByteFolds[static_cast<unsigned char>(at[size])] == 0) {
        const std::uint64_t kept =
            size == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * size)) - 1;
        const std::uint64_t folded = (bytes | upper >> 2) & kept;
        // The words met last, by their first eight bytes (all of theirs).
        const std::uint64_t head = __builtin_bswap64(folded);
        const auto recent = static_cast<std::size_t>((head * 0x9E3779B97F4A7C15u) >> 58);
        if (recentHeads_[recent] != head) {
          std::memcpy(word, &folded, sizeof folded);
          recentHeads_[recent] = head;
          recentWords_[recent] = find(head, size);
        }
        note(recentWords_[recent]);
        at += size;
        continue;
      }
    }
    std::uint64_t head = 0;
    std::size_t size = 0;
    for (; at != end; ++at) {
      const unsigned char folded = kOneByteFolds[static_cast<unsigned char>(*at)];
      if (folded > 1) {
        word[size++] = static_cast<char>(folded);
        head = head << 8 | folded;
      } else if (folded == 1) {
        for (const char byte : foldedSearchLetter(static_cast<unsigned char>(*at))) {
          word[size++] = byte;
          head = head << 8 | static_cast<unsigned char>(byte);
        }
      } else {
        break;
      }
    }
    if (size <= 8) {
      head <<= 8 * (8 - size);
    } else {
      head = 0;
      for (std::size_t i = 0; i < 8; ++i) head = head << 8 | static_cast<unsigned char>(word[i]);
    }
    note(find(head, size));
  }
}

std::uint32_t SearchPageWords::find(std::uint64_t head, std::size_t size) {
  const char* const word = fold_.data();
  const std::uint64_t hash = wordHash(head, word + 8, size);
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t slot = hash & (table_.size() - 1);; slot = (slot + 1) & (table_.size() - 1)) {
    const std::uint64_t held = table_.empty() ? 0 : table_[slot];
    if (held == 0) return insert(head, size, hash);
    if (static_cast<std::uint32_t>(held >> 32) != tag) continue;
    const Word& w = words_[static_cast<std::uint32_t>(held) - 1];
    if (w.head == head && w.size == size &&
        (size <= 8 || std::memcmp(arena_.data() + w.offset + 8, word + 8, size - 8) == 0)) {
      return static_cast<std::uint32_t>(held) - 1;
    }
  }
}

std::uint32_t SearchPageWords::insert(std::uint64_t head, std::size_t size, std::uint64_t hash) {
  if (table_.size() < 2 * (words_.size() + 1)) {
    // Grow and place the words again.
    table_.assign(std::max<std::size_t>(1024, table_.size() * 2), 0);
    for (std::uint32_t i = 0; i < words_.size(); ++i) {
      const Word& w = words_[i];
      const std::uint64_t h = wordHash(w.head, arena_.data() + w.offset + 8, w.size);
      std::size_t slot = h & (table_.size() - 1);
      while (table_[slot] != 0) slot = (slot + 1) & (table_.size() - 1);
      table_[slot] = (h >> 32 << 32) | (i + 1);
    }
  }
  std::size_t slot = hash & (table_.size() - 1);
  while (table_[slot] != 0) slot = (slot + 1) & (table_.size() - 1);
  const auto index = static_cast<std::uint32_t>(words_.size());
  words_.push_back(
      {head, static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(size), 0});
  arena_.append(fold_.data(), size);
  table_[slot] = (hash >> 32 << 32) | (index + 1);
  return index;
}

void SearchPageWords::finish(std::string& rows, std::uint32_t& rowCount, std::string& run) {
  rows.swap(rows_);
  rowCount = rowCount_;
  run.clear();
  // The words in byte order: by their first eight bytes (zeros after a short
  // word, which no word holds), then by the rest.
  order_.resize(words_.size());
  for (std::uint32_t i = 0; i < words_.size(); ++i) order_[i] = {words_[i].head, i};
  const auto rest = [this](std::uint32_t i) {
    const Word& w = words_[i];
    return w.size <= 8 ? std::string_view()
                       : std::string_view(arena_.data() + w.offset + 8, w.size - 8);
  };
  std::sort(order_.begin(), order_.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return rest(a.second) < rest(b.second);
  });
  // Each word's files, in the order they came.
  std::vector<std::uint32_t> start(words_.size() + 1, 0);
  for (const auto& hit : hits_) ++start[hit.first + 1];
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<std::uint32_t> files(hits_.size());
  {
    std::vector<std::uint32_t> at(start.begin(), start.end() - 1);
    for (const auto& hit : hits_) files[at[hit.first]++] = hit.second;
  }
  std::vector<Range> ranges;
  for (const auto& [key, word] : order_) {
    ranges.clear();
    for (std::uint32_t i = start[word]; i < start[word + 1]; ++i) {
      const std::uint32_t file = files[i];
      if (!ranges.empty() && ranges.back().end == file) {
        ++ranges.back().end;
      } else {
        ranges.push_back({file, file + 1});
      }
    }
    const Word& w = words_[word];
    putWord(run, std::string_view(arena_.data() + w.offset, w.size), ranges);
  }
  clear();
}

// --- SearchIndex -------------------------------------------------------------

struct SearchIndex::Impl {
  FileSystem& fileSystem;
  Publish publish;

  // What the worker is handed, in order.
  enum class PartKind { kPage, kAreaBegins, kAreaEnds, kFinish };
  struct Part {
    PartKind kind = PartKind::kPage;
    std::string rows;  // kPage
    std::uint32_t rowCount = 0;
    std::string run;
    int number = 0;  // kAreaBegins
    std::string name;
    std::string base;
    std::uint32_t file = 0;  // kAreaBegins: its first; kAreaEnds: its end; kFinish: all
  };

  // The areas: their table rows, and the files their names' words hold.
  struct Area {
    int number;
    std::string name;  // UTF-8
    std::string base;
  };
  std::vector<Area> areas;
  struct AreaSpan {
    std::vector<std::string> words;
    std::uint32_t first = 0;
    std::uint32_t end = UINT32_MAX;  // not yet known
  };
  std::vector<AreaSpan> spans;

  // A sorted run: in memory, or a part of the scratch file.
  struct Run {
    std::string memory;
    bool spilled = false;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };
  std::vector<std::vector<Run>> levels;  // runs of 1, 32, 1024, ... pages
  std::unique_ptr<ScratchFile> scratch;
  bool noScratch = false;
  std::uint64_t scratchSize = 0;

  std::string block;
  std::uint32_t blockRows = 0;
  std::uint32_t blocks = 0;
  std::uint32_t filesTaken = 0;

  // The index is written in segments of files, each once its files are all
  // in: the first ones while the stream goes on, at the shares kCutShares of
  // the files counted ahead; the rest when the stream ends.
  std::atomic<std::uint64_t> estimate{0};  // 0 while not counted
  std::size_t cuts = 0;                    // of kCutShares, made
  std::uint32_t segmentFirst = 0;
  struct Segment {
    std::uint32_t first = 0;
    std::uint32_t files = 0;
    std::vector<std::pair<std::string, std::uint32_t>> words;  // first key, file
    std::vector<std::pair<std::string, std::uint32_t>> sets;   // prefix, file
  };
  std::vector<Segment> segments;
  std::uint32_t wordsFiles = 0;
  std::uint32_t setsFiles = 0;

  static constexpr std::size_t kPartsWaiting = 16;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Part> parts;
  bool stopping = false;
  bool finished = false;
  std::exception_ptr failure;
  std::thread worker;

  Impl(FileSystem& fs, Publish p) : fileSystem(fs), publish(std::move(p)) {
    worker = std::thread([this] { work(); });
  }
  ~Impl() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    if (worker.joinable()) worker.join();
    if (early.valid()) early.wait();
  }

  void work() {
    for (;;) {
      Part part;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return stopping || !parts.empty(); });
        if (stopping) return;
        part = std::move(parts.front());
        parts.pop_front();
      }
      changed.notify_all();
      const bool last = part.kind == PartKind::kFinish;
      try {
        if (failure == nullptr) take(part);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        failure = std::current_exception();
      }
      if (last) {
        {
          const std::lock_guard<std::mutex> lock(mutex);
          finished = true;
        }
        changed.notify_all();
        return;
      }
    }
  }

  void hand(Part part) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return parts.size() < kPartsWaiting || stopping; });
    parts.push_back(std::move(part));
    lock.unlock();
    changed.notify_all();
  }

  void take(Part& part);
  void takePage(Part& part);
  // The runs of a segment, taken from the index as it is cut.
  struct Held {
    std::vector<std::vector<Run>> levels;
    std::unique_ptr<ScratchFile> scratch;
    std::vector<AreaSpan> spans;
    std::uint32_t first = 0;
    std::uint32_t end = 0;
  };
  Held cutAt(std::uint32_t end);
  // Writes the words and sets files of `held`'s files; on any thread, one
  // segment at a time.
  void writeSegment(Held held);
  // The segment cut last, written on a thread of its own while the stream goes on.
  std::future<void> early;
  void writeTable(std::uint32_t files);

  void publishBlock() {
    publish("search-rows-" + formatDecimal(static_cast<int>(blocks), 0) + ".txt", block);
    ++blocks;
    block.clear();
    blockRows = 0;
  }

  std::unique_ptr<RunReader> readerOf(const Run& run) {
    if (run.spilled) return std::make_unique<RunReader>(scratch.get(), run.offset, run.size);
    return std::make_unique<RunReader>(run.memory);
  }

  void addRun(std::size_t level, Run run) {
    if (levels.size() <= level) levels.resize(level + 1);
    levels[level].push_back(std::move(run));
    if (levels[level].size() < kMergedAtOnce) return;
    std::vector<std::unique_ptr<RunReader>> readers;
    for (const Run& held : levels[level]) readers.push_back(readerOf(held));
    Run merged;
    mergeRuns(readers, [&](std::string_view word, const std::vector<Range>& ranges) {
      putWord(merged.memory, word, ranges);
    });
    readers.clear();
    levels[level].clear();
    if (merged.memory.size() > kSpillBytes && !noScratch) {
      if (!scratch) scratch = fileSystem.createScratch();
      // Without a scratch file, or one that takes no more, runs stay in memory.
      if (scratch && scratch->write(merged.memory.data(), merged.memory.size()) == kNoError) {
        merged.spilled = true;
        merged.offset = scratchSize;
        merged.size = merged.memory.size();
        scratchSize += merged.size;
        std::string().swap(merged.memory);
      } else {
        noScratch = true;
      }
    }
    addRun(level + 1, std::move(merged));
  }
};

SearchIndex::SearchIndex(FileSystem& fileSystem, Publish publish)
    : impl_(std::make_unique<Impl>(fileSystem, std::move(publish))) {}

SearchIndex::~SearchIndex() = default;

void SearchIndex::areaBegins(int number, std::string_view name, std::string downloadBase,
                             std::uint32_t firstFile) {
  Impl::Part part;
  part.kind = Impl::PartKind::kAreaBegins;
  part.number = number;
  part.name.assign(name);
  part.base = std::move(downloadBase);
  part.file = firstFile;
  impl_->hand(std::move(part));
}

void SearchIndex::areaEnds(std::uint32_t endFile) {
  Impl::Part part;
  part.kind = Impl::PartKind::kAreaEnds;
  part.file = endFile;
  impl_->hand(std::move(part));
}

void SearchIndex::take(std::string& rows, std::uint32_t rowCount, std::string& run) {
  Impl::Part part;
  part.rows.swap(rows);
  part.rowCount = rowCount;
  part.run.swap(run);
  impl_->hand(std::move(part));
}

void SearchIndex::setEstimate(std::uint64_t files) {
  impl_->estimate.store(std::max<std::uint64_t>(files, 1), std::memory_order_relaxed);
}

void SearchIndex::finish(std::uint32_t files) {
  Impl::Part part;
  part.kind = Impl::PartKind::kFinish;
  part.file = files;
  impl_->hand(std::move(part));
}

void SearchIndex::wait() {
  Impl& s = *impl_;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.changed.wait(lock, [&s] { return s.finished; });
  if (s.failure) std::rethrow_exception(s.failure);
}

void SearchIndex::Impl::take(Part& part) {
  switch (part.kind) {
    case PartKind::kAreaBegins: {
      areas.push_back({part.number, cp437ToUtf8(part.name), std::move(part.base)});
      AreaSpan span;
      span.first = part.file;
      std::string scratchWord;
      forEachSearchWord(part.name, scratchWord, [&](std::string_view word) {
        if (std::find(span.words.begin(), span.words.end(), word) == span.words.end()) {
          span.words.emplace_back(word);
        }
      });
      spans.push_back(std::move(span));
      break;
    }
    case PartKind::kAreaEnds:
      if (!spans.empty()) spans.back().end = part.file;
      break;
    case PartKind::kPage:
      takePage(part);
      break;
    case PartKind::kFinish:
      if (blockRows > 0) publishBlock();
      if (early.valid()) early.get();  // what it threw stops the run here
      writeSegment(cutAt(part.file));
      writeTable(part.file);
      break;
  }
}

void SearchIndex::Impl::takePage(Part& part) {
  // The rows go into blocks of kSearchBlockRows, cut at line ends.
  const std::string_view rows = part.rows;
  std::size_t at = 0;
  for (std::uint32_t left = part.rowCount; left > 0;) {
    const std::uint32_t taking = std::min(left, kSearchBlockRows - blockRows);
    // The rest of the page whole, or its lines up to the block's end.
    std::size_t end = rows.size();
    if (taking < left) {
      end = at;
      for (std::uint32_t i = 0; i < taking; ++i) end = rows.find('\n', end) + 1;
    }
    block.append(rows.substr(at, end - at));
    at = end;
    blockRows += taking;
    left -= taking;
    if (blockRows == kSearchBlockRows) publishBlock();
  }
  filesTaken += part.rowCount;
  if (!part.run.empty()) {
    Run page;
    page.memory.swap(part.run);
    addRun(0, std::move(page));
  }
  // Past the share counted ahead, the files so far make the first segment,
  // written while the stream goes on.
  const std::uint64_t counted = estimate.load(std::memory_order_relaxed);
  if (cuts < std::size(kCutShares) && counted != 0 &&
      filesTaken >= counted * kCutShares[cuts] / 100) {
    ++cuts;
    // One segment at a time: the one before is written by now, or waited for.
    if (early.valid()) early.get();
    early = std::async(std::launch::async, [this, held = cutAt(filesTaken)]() mutable {
      writeSegment(std::move(held));
    });
  }
}

SearchIndex::Impl::Held SearchIndex::Impl::cutAt(std::uint32_t end) {
  Held held;
  held.levels.swap(levels);
  held.scratch = std::move(scratch);
  noScratch = false;
  scratchSize = 0;
  held.spans = spans;
  held.first = segmentFirst;
  held.end = end;
  segmentFirst = end;
  std::erase_if(spans, [end](const AreaSpan& span) { return span.end <= end; });
  return held;
}

void SearchIndex::Impl::writeSegment(Held held) {
  Impl& s = *this;
  const std::uint32_t first = held.first;
  const std::uint32_t end = held.end;
  const std::uint32_t files = end - first;
  Segment segment;
  segment.first = first;
  segment.files = files;

  // The areas' words as one more run: each area's files within the segment.
  std::vector<std::pair<std::string, Range>> areaRanges;
  for (const AreaSpan& span : held.spans) {
    const std::uint32_t from = std::max(span.first, first);
    const std::uint32_t to = std::min(span.end, end);
    if (from >= to) continue;
    for (const std::string& word : span.words) areaRanges.emplace_back(word, Range{from, to});
  }
  std::sort(areaRanges.begin(), areaRanges.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.begin < b.second.begin;
  });
  std::string areaRun;
  {
    std::vector<Range> ranges;
    for (std::size_t i = 0; i < areaRanges.size();) {
      std::size_t j = i;
      ranges.clear();
      while (j < areaRanges.size() && areaRanges[j].first == areaRanges[i].first) {
        ranges.push_back(areaRanges[j].second);
        ++j;
      }
      putWord(areaRun, areaRanges[i].first, ranges);
      i = j;
    }
  }
  std::vector<std::unique_ptr<RunReader>> readers;
  // The oldest runs first: those of the higher levels hold the first pages.
  for (std::size_t level = held.levels.size(); level-- > 0;) {
    for (const Run& run : held.levels[level]) {
      if (run.spilled) {
        readers.push_back(std::make_unique<RunReader>(held.scratch.get(), run.offset, run.size));
      } else {
        readers.push_back(std::make_unique<RunReader>(run.memory));
      }
    }
  }
  readers.push_back(std::make_unique<RunReader>(areaRun));

  // A segment's files and its sizes scale with its share of the files, so
  // that a query reads about as much of all segments as of one index.
  const std::uint64_t whole = std::max<std::uint64_t>(
      {s.estimate.load(std::memory_order_relaxed), static_cast<std::uint64_t>(end), 1});
  const auto share = [&](std::uint64_t bytes) {
    return std::max<std::uint64_t>(bytes * files / whole, 4096);
  };
  const std::uint64_t shardBytes = kShardBytes;
  const std::uint64_t heavyBytes = share(kHeavyBytes);

  // The words files, and the prefixes: one frame for each prefix of two
  // characters or more of the word last written, with the bytes and the
  // number of the words below it and the union of their sets.
  struct Frame {
    std::size_t length = 0;  // bytes of the prefix
    std::uint64_t bytes = 0;
    std::uint64_t words = 0;
    SetUnion set;
  };
  std::vector<std::unique_ptr<Frame>> frames;  // the open ones first, reused
  std::size_t open = 0;
  std::string previous;
  std::string shard;
  std::string sets;
  std::string line;
  std::vector<std::uint64_t> wordBits;
  std::vector<Range> relative;

  const auto publishShard = [&] {
    s.publish("search-words-" + formatDecimal(static_cast<int>(s.wordsFiles), 0) + ".txt", shard);
    ++s.wordsFiles;
    shard.clear();
  };
  const auto publishSets = [&] {
    s.publish("search-sets-" + formatDecimal(static_cast<int>(s.setsFiles), 0) + ".txt", sets);
    sets.clear();
    ++s.setsFiles;
  };
  const auto close = [&] {
    Frame& frame = *frames[--open];
    const std::string_view key = std::string_view(previous).substr(0, frame.length);
    if (frame.words >= 2 && frame.bytes > heavyBytes) {
      segment.sets.emplace_back(std::string(key), s.setsFiles);
      sets.append(key).push_back('\t');
      encodeSet(sets, frame.set.ranges());
      sets.push_back('\n');
      if (sets.size() >= kSetsFileBytes) publishSets();
    }
    if (open > 0) {
      Frame& parent = *frames[open - 1];
      parent.bytes += frame.bytes;
      parent.words += frame.words;
      parent.set.add(frame.set);
    }
  };

  mergeRuns(readers, [&](std::string_view word, const std::vector<Range>& global) {
    // A word of one character is never asked for.
    std::size_t second = 1;
    while (second < word.size() && !startsCharacter(word, second)) ++second;
    if (second >= word.size()) return;
    // The segment's files are numbered from its first.
    const std::vector<Range>* ranges = &global;
    if (first != 0) {
      relative.assign(global.begin(), global.end());
      for (Range& range : relative) {
        range.begin -= first;
        range.end -= first;
      }
      ranges = &relative;
    }
    // A dense word's bitmap is made once, for its line and its prefixes.
    const bool dense = ranges->size() > files / 64 + 16;
    if (dense) {
      wordBits.assign(files / 64 + 1, 0);
      for (const Range& range : *ranges) setBits(wordBits, range);
    }
    line.clear();
    line.append(word).push_back('\t');
    encodeSet(line, *ranges, dense ? &wordBits : nullptr);
    line.push_back('\n');
    if (shard.empty()) segment.words.emplace_back(std::string(word), s.wordsFiles);
    shard.append(line);

    std::size_t common = 0;
    while (common < word.size() && common < previous.size() && word[common] == previous[common]) {
      ++common;
    }
    while (open > 0 && frames[open - 1]->length > common) close();
    previous.assign(word);
    // A frame for each prefix of two characters or more that is not open yet:
    // those of the prefix shared with the word before are.
    std::size_t at = second + 1;
    while (at < word.size() && !startsCharacter(word, at)) ++at;
    if (open > 0) at = std::max(at, frames[open - 1]->length + 1);
    for (; at <= word.size(); ++at) {
      if (!startsCharacter(word, at)) continue;
      if (frames.size() == open) frames.push_back(std::make_unique<Frame>());
      Frame& frame = *frames[open++];
      frame.length = at;
      frame.bytes = 0;
      frame.words = 0;
      frame.set.reset(files);
    }
    if (open > 0 && frames[open - 1]->length == word.size()) {
      Frame& own = *frames[open - 1];
      own.bytes += line.size();
      own.words += 1;
      if (dense) {
        own.set.addBits(wordBits);
      } else {
        own.set.add(*ranges);
      }
    }
    if (shard.size() >= shardBytes) publishShard();
  });
  while (open > 0) close();
  if (!shard.empty()) publishShard();
  if (!sets.empty()) publishSets();
  std::sort(segment.sets.begin(), segment.sets.end());
  segments.push_back(std::move(segment));
}

void SearchIndex::Impl::writeTable(std::uint32_t files) {
  std::string table = "{\"version\":1,\"files\":";
  appendUnsignedDecimal(table, files, 0);
  table.append(",\"blockRows\":");
  appendUnsignedDecimal(table, kSearchBlockRows, 0);
  table.append(",\"blocks\":");
  appendUnsignedDecimal(table, blocks, 0);
  table.append(",\n\"areas\":[");
  for (std::size_t i = 0; i < areas.size(); ++i) {
    if (i != 0) table.append(",\n");
    table.push_back('[');
    appendDecimal(table, areas[i].number, 0);
    table.push_back(',');
    appendJsonString(table, areas[i].name);
    table.push_back(',');
    appendJsonString(table, areas[i].base);
    table.push_back(']');
  }
  table.append("],\n\"segments\":[");
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    if (i != 0) table.append(",\n");
    table.append("{\"first\":");
    appendUnsignedDecimal(table, segment.first, 0);
    table.append(",\"files\":");
    appendUnsignedDecimal(table, segment.files, 0);
    table.append(",\"words\":[");
    for (std::size_t k = 0; k < segment.words.size(); ++k) {
      if (k != 0) table.push_back(',');
      table.push_back('[');
      appendJsonString(table, segment.words[k].first);
      table.push_back(',');
      appendUnsignedDecimal(table, segment.words[k].second, 0);
      table.push_back(']');
    }
    table.append("],\"sets\":{");
    for (std::size_t k = 0; k < segment.sets.size(); ++k) {
      if (k != 0) table.push_back(',');
      appendJsonString(table, segment.sets[k].first);
      table.push_back(':');
      appendUnsignedDecimal(table, segment.sets[k].second, 0);
    }
    table.append("}}");
  }
  table.append("]}\n");
  publish("search.json", table);
}

}  // namespace dorantek
