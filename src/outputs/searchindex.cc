#include "outputs/searchindex.h"

#include <algorithm>
#include <queue>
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
// The page runs held before they are merged and spilled.
constexpr std::size_t kHeldBytes = 4 * 1024 * 1024;

struct Range {
  std::uint32_t begin;
  std::uint32_t end;
};

void putVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// One word of a run: its text and its ranges, sorted and apart.
void putWord(std::string& out, std::string_view word, const std::vector<Range>& ranges) {
  putVarint(out, word.size());
  out.append(word);
  putVarint(out, ranges.size());
  std::uint32_t last = 0;
  for (const Range& range : ranges) {
    putVarint(out, range.begin - last);
    putVarint(out, range.end - range.begin);
    last = range.end;
  }
}

// Reads the words of one run, from memory or from a part of a scratch file.
class RunReader {
 public:
  explicit RunReader(std::string_view memory) : memory_(memory) {}
  RunReader(ScratchFile* file, std::uint64_t offset, std::uint64_t size)
      : file_(file), offset_(offset), left_(size) {}

  bool next() {
    if (atEnd()) return false;
    const std::uint64_t size = varint();
    word.resize(size);
    for (std::uint64_t i = 0; i < size; ++i) word[i] = static_cast<char>(byte());
    const std::uint64_t count = varint();
    ranges.resize(count);
    std::uint32_t last = 0;
    for (Range& range : ranges) {
      range.begin = last + static_cast<std::uint32_t>(varint());
      range.end = range.begin + static_cast<std::uint32_t>(varint());
      last = range.end;
    }
    return true;
  }

  std::string word;
  std::vector<Range> ranges;

 private:
  bool atEnd() {
    if (file_ == nullptr) return at_ == memory_.size();
    return at_ == memory_.size() && left_ == 0;
  }
  unsigned char byte() {
    if (at_ == memory_.size()) refill();
    return static_cast<unsigned char>(memory_[at_++]);
  }
  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      const unsigned char b = byte();
      value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return value;
    }
  }
  void refill() {
    if (file_ == nullptr || left_ == 0)
      ioFailureStop(kReadError, "read a search index scratch file");
    buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left_, 64 * 1024)));
    std::size_t got = 0;
    while (got < buffer_.size()) {
      int error = kNoError;
      const std::ptrdiff_t n =
          file_->readAt(offset_ + got, buffer_.data() + got, buffer_.size() - got, error);
      if (n <= 0) ioFailureStop(n < 0 ? error : kReadError, "read a search index scratch file");
      got += static_cast<std::size_t>(n);
    }
    offset_ += got;
    left_ -= got;
    memory_ = std::string_view(buffer_.data(), buffer_.size());
    at_ = 0;
  }

  std::string_view memory_;
  std::size_t at_ = 0;
  ScratchFile* file_ = nullptr;
  std::uint64_t offset_ = 0;
  std::uint64_t left_ = 0;
  std::vector<char> buffer_;
};

// Merges sorted runs (external merge): `emit(word, ranges)` once per word, in
// byte order, its ranges from every run sorted and joined.
template <typename Emit>
void mergeRuns(std::vector<std::unique_ptr<RunReader>>& readers, Emit&& emit) {
  const auto later = [&](std::size_t a, std::size_t b) {
    const int order = readers[a]->word.compare(readers[b]->word);
    return order != 0 ? order > 0 : a > b;
  };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
  for (std::size_t i = 0; i < readers.size(); ++i) {
    if (readers[i]->next()) heap.push(i);
  }
  std::string word;
  std::vector<Range> ranges;
  while (!heap.empty()) {
    std::size_t top = heap.top();
    heap.pop();
    word = readers[top]->word;
    ranges = readers[top]->ranges;
    bool sorted = true;
    if (readers[top]->next()) heap.push(top);
    while (!heap.empty() && readers[heap.top()]->word == word) {
      top = heap.top();
      heap.pop();
      const std::vector<Range>& more = readers[top]->ranges;
      if (!ranges.empty() && !more.empty() && more.front().begin < ranges.back().end) {
        sorted = false;
      }
      ranges.insert(ranges.end(), more.begin(), more.end());
      if (readers[top]->next()) heap.push(top);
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
  std::size_t n = 1;
  while (value >= 32) {
    value >>= 5;
    ++n;
  }
  return n;
}

void putDigits(std::string& out, std::uint64_t value) {
  const std::size_t n = digitsOf(value);
  for (std::size_t i = n; i-- > 0;) {
    const auto group = static_cast<std::size_t>((value >> (5 * i)) & 31);
    out.push_back(kDigits[i == 0 ? group : group + 32]);
  }
}

// A set as its shortest form (see the header).
void encodeSet(std::string& out, const std::vector<Range>& ranges) {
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
    std::string bits(static_cast<std::size_t>(bitmap), '\0');
    for (const Range& range : ranges) {
      for (std::uint32_t n = range.begin; n < range.end; ++n) {
        bits[n / 6] = static_cast<char>(bits[n / 6] | (1 << (n % 6)));
      }
    }
    for (const char b : bits) out.push_back(kDigits[static_cast<unsigned char>(b)]);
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
      for (std::size_t i = 0; i < bits_.size(); ++i) {
        const std::uint64_t word = bits_[i];
        const auto base = static_cast<std::uint32_t>(i * 64);
        if (word == 0) continue;
        if (word == ~std::uint64_t{0}) {
          extend(base, base + 64);
          continue;
        }
        for (std::uint32_t b = 0; b < 64; ++b) {
          if ((word >> b & 1) != 0) extend(base + b, base + b + 1);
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
  void setBits(const Range& range) {
    std::uint32_t n = range.begin;
    for (; n < range.end && n % 64 != 0; ++n) bits_[n / 64] |= std::uint64_t{1} << (n % 64);
    for (; n + 64 <= range.end; n += 64) bits_[n / 64] = ~std::uint64_t{0};
    for (; n < range.end; ++n) bits_[n / 64] |= std::uint64_t{1} << (n % 64);
  }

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

void SearchPageWords::clear() {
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
  forEachSearchWord(cp437, scratch_, [this](std::string_view word) {
    if (table_.size() < 2 * (words_.size() + 1)) {
      // Grow and place the words again.
      table_.assign(std::max<std::size_t>(1024, table_.size() * 2), 0);
      for (std::uint32_t i = 0; i < words_.size(); ++i) {
        const std::string_view held(arena_.data() + words_[i].offset, words_[i].size);
        std::size_t slot = fnv1a(held) & (table_.size() - 1);
        while (table_[slot] != 0) slot = (slot + 1) & (table_.size() - 1);
        table_[slot] = i + 1;
      }
    }
    std::size_t slot = fnv1a(word) & (table_.size() - 1);
    std::uint32_t index = 0;
    for (;; slot = (slot + 1) & (table_.size() - 1)) {
      const std::uint32_t held = table_[slot];
      if (held == 0) {
        index = static_cast<std::uint32_t>(words_.size());
        words_.push_back(
            {static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(word.size())});
        arena_.append(word);
        table_[slot] = index + 1;
        break;
      }
      const Word& w = words_[held - 1];
      if (std::string_view(arena_.data() + w.offset, w.size) == word) {
        index = held - 1;
        break;
      }
    }
    if (!hits_.empty() && hits_.back().first == index && hits_.back().second == current_) return;
    hits_.emplace_back(index, current_);
  });
}

void SearchPageWords::finish(std::string& rows, std::uint32_t& rowCount, std::string& run) {
  rows.swap(rows_);
  rowCount = rowCount_;
  run.clear();
  // The words in byte order; each one's files in order, as they came.
  std::vector<std::uint32_t> order(words_.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto text = [this](std::uint32_t i) {
    return std::string_view(arena_.data() + words_[i].offset, words_[i].size);
  };
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return text(a) < text(b); });
  std::vector<std::uint32_t> start(words_.size() + 1, 0);
  for (const auto& hit : hits_) ++start[hit.first + 1];
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<std::uint32_t> files(hits_.size());
  {
    std::vector<std::uint32_t> at(start.begin(), start.end() - 1);
    for (const auto& hit : hits_) files[at[hit.first]++] = hit.second;
  }
  std::vector<Range> ranges;
  for (const std::uint32_t word : order) {
    ranges.clear();
    for (std::uint32_t i = start[word]; i < start[word + 1]; ++i) {
      const std::uint32_t file = files[i];
      if (!ranges.empty() && ranges.back().end >= file) {
        ranges.back().end = std::max(ranges.back().end, file + 1);
      } else {
        ranges.push_back({file, file + 1});
      }
    }
    putWord(run, text(word), ranges);
  }
  clear();
}

// --- SearchIndex -------------------------------------------------------------

struct SearchIndex::Impl {
  FileSystem& fileSystem;
  Publish publish;

  struct Area {
    int number;
    std::string name;  // UTF-8
    std::string base;
  };
  std::vector<Area> areas;
  std::vector<std::string> areaWords;  // of the area begun last
  std::uint32_t areaFirst = 0;
  std::vector<std::pair<std::string, Range>> areaRanges;

  std::vector<std::string> held;
  std::size_t heldBytes = 0;
  std::unique_ptr<ScratchFile> scratch;
  std::uint64_t scratchSize = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spilled;  // offset, size
  std::vector<std::string> spilledInMemory;                      // without a scratch file

  std::string block;
  std::uint32_t blockRows = 0;
  std::uint32_t blocks = 0;

  Impl(FileSystem& fs, Publish p) : fileSystem(fs), publish(std::move(p)) {}

  void publishBlock() {
    publish("search-rows-" + formatDecimal(static_cast<int>(blocks), 0) + ".txt", block);
    ++blocks;
    block.clear();
    blockRows = 0;
  }

  void spill() {
    std::vector<std::unique_ptr<RunReader>> readers;
    for (const std::string& run : held) readers.push_back(std::make_unique<RunReader>(run));
    std::string merged;
    mergeRuns(readers, [&](std::string_view word, const std::vector<Range>& ranges) {
      putWord(merged, word, ranges);
    });
    held.clear();
    heldBytes = 0;
    if (!scratch && spilledInMemory.empty()) scratch = fileSystem.createScratch();
    if (scratch) {
      if (const int error = scratch->write(merged.data(), merged.size()); error == kNoError) {
        spilled.emplace_back(scratchSize, merged.size());
        scratchSize += merged.size();
        return;
      }
      // A scratch file that takes no more: what it holds is read back, the
      // rest stays in memory.
    }
    spilledInMemory.push_back(std::move(merged));
  }
};

SearchIndex::SearchIndex(FileSystem& fileSystem, Publish publish)
    : impl_(std::make_unique<Impl>(fileSystem, std::move(publish))) {}

SearchIndex::~SearchIndex() = default;

void SearchIndex::areaBegins(int number, std::string_view name, std::string downloadBase,
                             std::uint32_t firstFile) {
  Impl& s = *impl_;
  s.areas.push_back({number, cp437ToUtf8(name), std::move(downloadBase)});
  s.areaWords.clear();
  std::string scratch;
  forEachSearchWord(name, scratch, [&](std::string_view word) {
    if (std::find(s.areaWords.begin(), s.areaWords.end(), word) == s.areaWords.end()) {
      s.areaWords.emplace_back(word);
    }
  });
  s.areaFirst = firstFile;
}

void SearchIndex::areaEnds(std::uint32_t endFile) {
  Impl& s = *impl_;
  if (endFile == s.areaFirst) return;
  for (const std::string& word : s.areaWords) {
    s.areaRanges.emplace_back(word, Range{s.areaFirst, endFile});
  }
}

void SearchIndex::take(std::string_view rows, std::uint32_t rowCount, std::string_view run) {
  Impl& s = *impl_;
  // The rows go into blocks of kSearchBlockRows, cut at line ends.
  std::size_t at = 0;
  for (std::uint32_t left = rowCount; left > 0;) {
    const std::uint32_t take = std::min(left, kSearchBlockRows - s.blockRows);
    std::size_t end = at;
    for (std::uint32_t i = 0; i < take; ++i) end = rows.find('\n', end) + 1;
    s.block.append(rows.substr(at, end - at));
    at = end;
    s.blockRows += take;
    left -= take;
    if (s.blockRows == kSearchBlockRows) s.publishBlock();
  }
  if (run.empty()) return;
  s.held.emplace_back(run);
  s.heldBytes += run.size();
  if (s.heldBytes >= kHeldBytes) s.spill();
}

void SearchIndex::finish(std::uint32_t files) {
  Impl& s = *impl_;
  if (s.blockRows > 0) s.publishBlock();

  // The areas' words as one more run.
  std::sort(s.areaRanges.begin(), s.areaRanges.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.begin < b.second.begin;
  });
  std::string areaRun;
  {
    std::vector<Range> ranges;
    for (std::size_t i = 0; i < s.areaRanges.size();) {
      std::size_t j = i;
      ranges.clear();
      while (j < s.areaRanges.size() && s.areaRanges[j].first == s.areaRanges[i].first) {
        ranges.push_back(s.areaRanges[j].second);
        ++j;
      }
      putWord(areaRun, s.areaRanges[i].first, ranges);
      i = j;
    }
  }
  std::vector<std::unique_ptr<RunReader>> readers;
  for (const auto& [offset, size] : s.spilled) {
    readers.push_back(std::make_unique<RunReader>(s.scratch.get(), offset, size));
  }
  for (const std::string& run : s.spilledInMemory)
    readers.push_back(std::make_unique<RunReader>(run));
  for (const std::string& run : s.held) readers.push_back(std::make_unique<RunReader>(run));
  readers.push_back(std::make_unique<RunReader>(areaRun));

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
  std::vector<std::string> shardKeys;
  std::string sets;
  std::uint32_t setsFiles = 0;
  std::vector<std::pair<std::string, std::uint32_t>> heavy;
  std::string line;

  const auto publishShard = [&] {
    s.publish("search-words-" + formatDecimal(static_cast<int>(shardKeys.size() - 1), 0) + ".txt",
              shard);
    shard.clear();
  };
  const auto publishSets = [&] {
    s.publish("search-sets-" + formatDecimal(static_cast<int>(setsFiles), 0) + ".txt", sets);
    sets.clear();
    ++setsFiles;
  };
  const auto close = [&] {
    Frame& frame = *frames[--open];
    const std::string_view key = std::string_view(previous).substr(0, frame.length);
    if (frame.words >= 2 && frame.bytes > kHeavyBytes) {
      heavy.emplace_back(std::string(key), setsFiles);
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

  mergeRuns(readers, [&](std::string_view word, const std::vector<Range>& ranges) {
    // A word of one character is never asked for.
    if (!startsCharacter(word, 1) || word.size() == 1) {
      std::size_t second = 1;
      while (second < word.size() && !startsCharacter(word, second)) ++second;
      if (second == word.size()) return;
    }
    line.clear();
    line.append(word).push_back('\t');
    encodeSet(line, ranges);
    line.push_back('\n');
    if (shard.empty()) shardKeys.emplace_back(word);
    shard.append(line);

    std::size_t common = 0;
    while (common < word.size() && common < previous.size() && word[common] == previous[common]) {
      ++common;
    }
    while (open > 0 && frames[open - 1]->length > common) close();
    previous.assign(word);
    std::size_t characters = 0;
    for (std::size_t at = 1; at <= word.size(); ++at) {
      if (!startsCharacter(word, at)) continue;
      if (++characters < 2) continue;
      if (open > 0 && frames[open - 1]->length >= at) continue;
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
      own.set.add(ranges);
    }
    if (shard.size() >= kShardBytes) publishShard();
  });
  while (open > 0) close();
  if (!shard.empty()) publishShard();
  if (!sets.empty()) publishSets();

  std::sort(heavy.begin(), heavy.end());
  std::string table = "{\"version\":1,\"files\":";
  appendUnsignedDecimal(table, files, 0);
  table.append(",\"blockRows\":");
  appendUnsignedDecimal(table, kSearchBlockRows, 0);
  table.append(",\"blocks\":");
  appendUnsignedDecimal(table, s.blocks, 0);
  table.append(",\n\"areas\":[");
  for (std::size_t i = 0; i < s.areas.size(); ++i) {
    if (i != 0) table.append(",\n");
    table.push_back('[');
    appendDecimal(table, s.areas[i].number, 0);
    table.push_back(',');
    appendJsonString(table, s.areas[i].name);
    table.push_back(',');
    appendJsonString(table, s.areas[i].base);
    table.push_back(']');
  }
  table.append("],\n\"words\":[");
  for (std::size_t i = 0; i < shardKeys.size(); ++i) {
    if (i != 0) table.push_back(',');
    appendJsonString(table, shardKeys[i]);
  }
  table.append("],\n\"sets\":{");
  for (std::size_t i = 0; i < heavy.size(); ++i) {
    if (i != 0) table.push_back(',');
    appendJsonString(table, heavy[i].first);
    table.push_back(':');
    appendUnsignedDecimal(table, heavy[i].second, 0);
  }
  table.append("}}\n");
  s.publish("search.json", table);
}

}  // namespace dorantek
