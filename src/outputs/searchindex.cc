#include "outputs/searchindex.h"

#include <algorithm>
#include <atomic>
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
  const auto before = [](const RunReader* a, const RunReader* b) {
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
  const auto secondHas = [&](std::string_view word) {
    return (heap.size() > 1 && heap[1]->word == word) || (heap.size() > 2 && heap[2]->word == word);
  };
  std::string word;
  std::vector<Range> ranges;
  while (!heap.empty()) {
    RunReader* top = heap.front();
    if (!secondHas(top->word)) {
      emit(top->word, top->ranges);
      advanceTop();
      continue;
    }
    word.assign(top->word);
    ranges = top->ranges;
    advanceTop();
    bool sorted = true;
    while (!heap.empty() && heap.front()->word == word) {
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

// Sets the bits of `range` in `bits`.
void setBits(std::vector<std::uint64_t>& bits, const Range& range) {
  std::uint32_t n = range.begin;
  for (; n < range.end && n % 64 != 0; ++n) bits[n / 64] |= std::uint64_t{1} << (n % 64);
  for (; n + 64 <= range.end; n += 64) bits[n / 64] = ~std::uint64_t{0};
  for (; n < range.end; ++n) bits[n / 64] |= std::uint64_t{1} << (n % 64);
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
    for (std::uint64_t digit = 0; digit < bitmap; ++digit) {
      const std::uint64_t at = digit * 6;
      std::uint64_t v = (*bits)[at / 64] >> (at % 64);
      if (at % 64 > 58 && at / 64 + 1 < bits->size()) v |= (*bits)[at / 64 + 1] << (64 - at % 64);
      out.push_back(kDigits[v & 63]);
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
  // The cuts wait for the count, so that they fall on the same files on
  // every run, however soon the count comes.
  std::mutex estimateMutex;
  std::condition_variable estimateTold;
  std::uint64_t estimate = 0;  // guarded by estimateMutex; 0 while not counted
  // The files counted ahead, once told (waits until then).
  std::uint64_t counted() {
    std::unique_lock<std::mutex> lock(estimateMutex);
    estimateTold.wait(lock, [this] { return estimate != 0; });
    return estimate;
  }
  std::size_t cuts = 0;  // of kCutShares, made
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
  {
    const std::lock_guard<std::mutex> lock(impl_->estimateMutex);
    impl_->estimate = std::max<std::uint64_t>(files, 1);
  }
  impl_->estimateTold.notify_all();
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
    std::size_t end = at;
    for (std::uint32_t i = 0; i < taking; ++i) end = rows.find('\n', end) + 1;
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
  if (cuts < std::size(kCutShares) && filesTaken >= counted() * kCutShares[cuts] / 100) {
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
  const std::uint64_t whole =
      std::max<std::uint64_t>({s.counted(), static_cast<std::uint64_t>(end), 1});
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
