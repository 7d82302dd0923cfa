#include "outputs/healthreport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "core/cp437.h"
#include "core/stop.h"
#include "core/textutil.h"
#include "outputs/stagedoutput.h"
#include "platform/dospath.h"

namespace dorantek {

namespace {

std::string_view withoutTrailingBlanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

bool lessByPlace(const RecordPlace& a, const RecordPlace& b) {
  return std::tie(a.area, a.position) < std::tie(b.area, b.position);
}

bool matchesAny(const std::vector<std::string>& patterns, std::string_view name) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return wildcardMatch(pattern, name); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Taking stock

namespace {

// FNV-1a over the bytes.
std::uint64_t hashOf(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// An open-addressing table of indexes into a caller's list, by a hash of their
// keys; equal keys may be entered more than once.
class IndexTable {
 public:
  void reset(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
  }
  void insert(std::uint32_t index, std::uint64_t hash) {
    std::size_t at = hash & mask_;
    while (slots_[at].index != kEmpty) at = (at + 1) & mask_;
    slots_[at] = Slot{index, static_cast<std::uint32_t>(hash >> 32)};
  }
  // Calls `each(index)` for every index entered with this hash (and perhaps a
  // few others) until it returns true; returns whether one did.
  template <typename Each>
  bool find(std::uint64_t hash, Each each) const {
    const auto high = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t at = hash & mask_; slots_[at].index != kEmpty; at = (at + 1) & mask_) {
      if (slots_[at].high == high && each(slots_[at].index)) return true;
    }
    return false;
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    std::uint32_t index = kEmpty;
    std::uint32_t high = 0;
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

// Bytes appended during the run and read back at its end: in a scratch file
// once there are more than a few, in memory when no scratch file can be had
// (or one fails to take more).
class SpillBuffer {
 public:
  explicit SpillBuffer(FileSystem& fileSystem) : fileSystem_(fileSystem) {}

  void append(const char* data, std::size_t size) {
    pending_.append(data, size);
    if (pending_.size() >= kFlushAt && !inMemory_) flush();
  }
  std::uint64_t size() const { return flushed_ + pending_.size(); }

  // Copies the bytes from `from` to `to` (within size()) onto the end of `file`.
  // Returns 0, or the DOS error number of writing `file`.
  int copyTo(std::uint64_t from, std::uint64_t to, WritableFile& file) const {
    if (from < flushed_) {
      const std::uint64_t end = std::min(to, flushed_);
      bool readFailed = false;
      const int error = copyScratchRange(*scratch_, from, end - from, file, readFailed);
      if (error != kNoError && readFailed) ioFailureStop(error, "read scratch file");
      if (error != kNoError) return error;
      from = end;
    }
    if (from >= to) return kNoError;
    return file.write(pending_.data() + (from - flushed_), static_cast<std::size_t>(to - from));
  }

  // Copies `size` bytes at `offset` (within size()) to `out`.
  void read(std::uint64_t offset, char* out, std::size_t size) const {
    while (size > 0 && offset < flushed_) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(size, flushed_ - offset));
      int error = kNoError;
      const std::ptrdiff_t got = scratch_->readAt(offset, out, want, error);
      if (got <= 0) ioFailureStop(got < 0 ? error : kReadError, "read scratch file");
      offset += static_cast<std::uint64_t>(got);
      out += got;
      size -= static_cast<std::size_t>(got);
    }
    if (size > 0) std::memcpy(out, pending_.data() + (offset - flushed_), size);
  }

 private:
  static constexpr std::size_t kFlushAt = 256 * 1024;
  void flush() {
    if (!scratch_) scratch_ = fileSystem_.createScratch();
    if (!scratch_ || scratch_->write(pending_.data(), pending_.size()) != kNoError) {
      inMemory_ = true;  // what the scratch file took stays readable there
      return;
    }
    flushed_ += pending_.size();
    pending_.clear();
  }

  FileSystem& fileSystem_;
  std::unique_ptr<ScratchFile> scratch_;
  bool inMemory_ = false;
  std::uint64_t flushed_ = 0;
  std::string pending_;
};

// Reads a SpillBuffer from its start, in blocks.
class SpillReader {
 public:
  explicit SpillReader(const SpillBuffer& buffer) : buffer_(buffer) {}
  bool atEnd() const { return at_ == end_ && offset_ == buffer_.size(); }
  std::uint32_t number() {
    std::uint32_t value = 0;
    bytes(reinterpret_cast<char*>(&value), sizeof value);
    return value;
  }
  void text(std::string& out) {
    out.resize(number());
    bytes(out.data(), out.size());
  }

 private:
  void bytes(char* out, std::size_t size) {
    if (end_ - at_ >= size) {
      std::memcpy(out, block_.data() + at_, size);
      at_ += size;
      return;
    }
    while (size > 0) {
      if (at_ == end_) {
        const std::size_t block = static_cast<std::size_t>(
            std::min<std::uint64_t>(block_.size(), buffer_.size() - offset_));
        buffer_.read(offset_, block_.data(), block);
        offset_ += block;
        at_ = 0;
        end_ = block;
      }
      const std::size_t take = std::min(size, end_ - at_);
      std::memcpy(out, block_.data() + at_, take);
      at_ += take;
      out += take;
      size -= take;
    }
  }

  const SpillBuffer& buffer_;
  std::vector<char> block_ = std::vector<char>(256 * 1024);
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::uint64_t offset_ = 0;
};

void putNumber(std::string& out, std::uint32_t value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
void putText(std::string& out, std::string_view text) {
  putNumber(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

constexpr std::uint32_t kNoDirectoryIndex = UINT32_MAX;

void appendHostText(std::string& out, std::string_view bytes);

// "area N (name)", or "area N" for an area without a name.
void appendAreaText(std::string& out, int number, std::string_view name) {
  out.append("area ");
  appendDecimal(out, number, 0);
  if (!name.empty()) {
    out.append(" (");
    appendCp437AsUtf8(out, name);
    out.append(")");
  }
}

// "AREA, record N: NAME"
void appendRecordText(std::string& out, std::string_view areaText, std::uint32_t position,
                      std::string_view name) {
  out.append(areaText).append(", record ");
  appendUnsignedDecimal(out, position, 0);
  out.append(": ");
  appendCp437AsUtf8(out, name);
}

// Host bytes, the concatenation of `a` and `b`, as UTF-8; `joined` is scratch.
void appendHostText(std::string& out, std::string_view a, std::string_view b, std::string& joined) {
  if (b.empty()) {
    appendHostText(out, a);
    return;
  }
  joined.assign(a).append(b);
  appendHostText(out, joined);
}

// The line of a record that found its file only by letter case, without its end.
void appendCaseOnlyLine(std::string& out, std::string_view areaText, std::uint32_t position,
                        std::string_view name, std::string_view directory,
                        std::string_view diskName, std::string& joined) {
  out.append("  ");
  appendRecordText(out, areaText, position, name);
  out.append(" found as ");
  appendHostText(out, directory, diskName, joined);
}

// The lines of the report's findings of records, without their line ends.
class LineFormat {
 public:
  explicit LineFormat(const std::map<int, std::string>& areaNames) : areaNames_(areaNames) {}

  // "area N (name)"; the text stands until the next call.
  const std::string& area(int number) {
    if (number == areaNumber_ && !areaText_.empty()) return areaText_;
    areaNumber_ = number;
    areaText_.clear();
    const auto it = areaNames_.find(number);
    appendAreaText(areaText_, number, it != areaNames_.end() ? it->second : std::string_view());
    return areaText_;
  }
  void record(std::string& out, const RecordPlace& place) {
    appendRecordText(out, area(place.area), place.position, place.name);
  }
  // Host bytes, the concatenation of `a` and `b`, as UTF-8.
  void host(std::string& out, std::string_view a, std::string_view b = {}) {
    appendHostText(out, a, b, joined_);
  }
  void lost(std::string& out, const LostFile& lost) {
    out.append("  ");
    record(out, lost.record);
    out.append(", not in ");
    if (lost.directory.empty()) {
      appendCp437AsUtf8(out, lost.dosDirectory.empty() ? "." : lost.dosDirectory);
      out.append(" (no such directory)");
    } else {
      host(out, lost.directory);
    }
    if (!lost.description.empty()) {
      out.append(" - ");
      appendCp437AsUtf8(out, lost.description);
    }
  }
  void caseOnly(std::string& out, const RecordPlace& place, std::string_view directory,
                std::string_view diskName) {
    appendCaseOnlyLine(out, area(place.area), place.position, place.name, directory, diskName,
                       joined_);
  }

 private:
  const std::map<int, std::string>& areaNames_;
  int areaNumber_ = 0;
  std::string areaText_;
  std::string joined_;
};

struct Place {
  int area = 0;
  std::uint32_t position = 0;
  bool operator<(const Place& other) const {
    return std::tie(area, position) < std::tie(other.area, other.position);
  }
};

}  // namespace

// Case-only matches of one area, in record order as they came; their report
// lines and catalogue values are made on a helper thread.
struct HealthAudit::CaseOnlyBatch {
  struct Match {
    std::uint32_t position = 0;
    std::uint32_t directory = 0;  // its index
    const std::string* directoryPath = nullptr;
    std::uint32_t nameAt = 0;  // in `names`: the record's name, then the name on disk
    std::uint16_t nameSize = 0;
    std::uint16_t diskNameSize = 0;
  };
  int area = 0;
  std::string areaText;  // "area N (name)"
  std::vector<Match> matches;
  std::string names;
  // Made by format():
  std::string lines;   // the report's lines, each ending in "\n"
  std::string values;  // as the spill keeps them for the catalogue

  void clear() {
    matches.clear();
    names.clear();
    lines.clear();
    values.clear();
  }
  void format() {
    std::string joined;
    for (const Match& match : matches) {
      const std::string_view name(names.data() + match.nameAt, match.nameSize);
      const std::string_view diskName(names.data() + match.nameAt + match.nameSize,
                                      match.diskNameSize);
      appendCaseOnlyLine(lines, areaText, match.position, name, *match.directoryPath, diskName,
                         joined);
      lines.push_back('\n');
      putNumber(values, static_cast<std::uint32_t>(area));
      putNumber(values, match.position);
      putText(values, name);
      putText(values, diskName);
      putNumber(values, match.directory);
    }
  }
};

// The lost files and case-only matches as they came, and the position and name
// of each record that found a file.
// One file found by one record, kept for the run to tell files named twice.
struct HealthAudit::SeenKey {
  std::uint64_t inode = 0;
  std::uint32_t note = 0;    // the record's note in the spill
  std::uint16_t device = 0;  // index in devices_
  std::uint8_t area = 0;
};

class HealthAudit::Spill final : public SpilledFindings {
 public:
  Spill(FileSystem& fileSystem, const std::map<int, std::string>& areaNames)
      : lost_(fileSystem),
        caseOnly_(fileSystem),
        records_(fileSystem),
        seen_(fileSystem),
        lostLines_(fileSystem),
        caseOnlyLines_(fileSystem),
        format_(areaNames) {}

  // Each finding is also kept as the report's line, "\n" ending it, so that the
  // report's longest sections are written while the run goes on.
  void addLost(const LostFile& lost, std::uint32_t directory) {
    line_.clear();
    format_.lost(line_, lost);
    line_.push_back('\n');
    lostLines_.append(line_.data(), line_.size());
    inOrder_ = inOrder_ && !(Place{lost.record.area, lost.record.position} < lastLost_);
    lastLost_ = Place{lost.record.area, lost.record.position};
    encoded_.clear();
    putNumber(encoded_, static_cast<std::uint32_t>(lost.record.area));
    putNumber(encoded_, lost.record.position);
    putText(encoded_, lost.record.name);
    putText(encoded_, lost.description);
    putNumber(encoded_, directory);
    putText(encoded_, lost.dosDirectory);
    lost_.append(encoded_.data(), encoded_.size());
    ++lostCount_;
  }
  // A batch of case-only matches of one area, in record order, its lines and
  // values made. The batches come one at a time, in order, perhaps each on
  // another thread; nothing else here touches what they fill until the run's end.
  void addCaseOnly(const CaseOnlyBatch& batch) {
    if (batch.matches.empty()) return;
    if (caseOnlyAreas_.empty() || caseOnlyAreas_.back().first != batch.area) {
      caseOnlyAreas_.emplace_back(batch.area, caseOnlyLines_.size());
    }
    caseOnlyLines_.append(batch.lines.data(), batch.lines.size());
    const Place first{batch.area, batch.matches.front().position};
    caseOnlyInOrder_ = caseOnlyInOrder_ && !(first < lastCaseOnly_);
    lastCaseOnly_ = Place{batch.area, batch.matches.back().position};
    caseOnly_.append(batch.values.data(), batch.values.size());
    caseOnlyCount_ += batch.matches.size();
  }
  // One record that found a file, in the directory of that index: its note's
  // number. A note holds the position, the directory, the name's length and the
  // name (a record's name field holds at most 12 bytes).
  std::uint32_t addRecord(std::uint32_t position, std::uint32_t directory, std::string_view name) {
    char note[kRecordNote] = {};
    const std::size_t length = std::min(name.size(), kNameBytes);
    std::memcpy(note, &position, sizeof position);
    std::memcpy(note + 4, &directory, sizeof directory);
    note[8] = static_cast<char>(length);
    std::memcpy(note + 9, name.data(), length);
    records_.append(note, sizeof note);
    return recordCount_++;
  }
  void record(std::uint32_t number, std::uint32_t& position, std::uint32_t& directory,
              std::string& name) const {
    char note[kRecordNote] = {};
    records_.read(std::uint64_t{number} * kRecordNote, note, sizeof note);
    std::memcpy(&position, note, sizeof position);
    std::memcpy(&directory, note + 4, sizeof directory);
    name.assign(note + 9, std::min<std::size_t>(static_cast<unsigned char>(note[8]), kNameBytes));
  }

  // Puts a sorted run of notes of files found aside; returns where it lies, in
  // notes.
  std::pair<std::uint64_t, std::uint64_t> putSeenAside(
      const std::deque<HealthAudit::SeenKey>& run) {
    const std::uint64_t begin = seen_.size() / sizeof(HealthAudit::SeenKey);
    for (const HealthAudit::SeenKey& seen : run) {
      seen_.append(reinterpret_cast<const char*>(&seen), sizeof seen);
    }
    return {begin, begin + run.size()};
  }
  // Reads `count` notes put aside from note `first` on.
  void readSeen(std::uint64_t first, HealthAudit::SeenKey* out, std::size_t count) const {
    seen_.read(first * sizeof(HealthAudit::SeenKey), reinterpret_cast<char*>(out),
               count * sizeof(HealthAudit::SeenKey));
  }

  bool inOrder() const { return inOrder_ && caseOnlyInOrder_; }
  void setDirectories(std::vector<std::string> paths) { paths_ = std::move(paths); }

  std::size_t lostCount() const override { return lostCount_; }
  void writeLostLines(std::string_view lineEnd,
                      const std::function<void(std::string_view)>& write) const override {
    copyLines(lostLines_, 0, lostLines_.size(), lineEnd, write);
  }
  std::vector<std::pair<int, std::uint64_t>> caseOnlyAreas() const override {
    return caseOnlyAreas_;
  }
  std::uint64_t caseOnlyLinesSize() const override { return caseOnlyLines_.size(); }
  void writeCaseOnlyLines(std::uint64_t from, std::uint64_t to, std::string_view lineEnd,
                          const std::function<void(std::string_view)>& write) const override {
    copyLines(caseOnlyLines_, from, to, lineEnd, write);
  }
  int copyCaseOnlyLines(std::uint64_t from, std::uint64_t to, WritableFile& file) const override {
    return caseOnlyLines_.copyTo(from, to, file);
  }
  std::size_t caseOnlyCount() const override { return caseOnlyCount_; }
  void forEachLost(const std::function<void(const LostFile&)>& each) const override {
    SpillReader reader(lost_);
    LostFile lost;
    for (std::size_t i = 0; i < lostCount_; ++i) {
      lost.record.area = static_cast<int>(reader.number());
      lost.record.position = reader.number();
      reader.text(lost.record.name);
      reader.text(lost.description);
      directory(reader.number(), lost.directory);
      reader.text(lost.dosDirectory);
      each(lost);
    }
  }
  void forEachCaseOnly(const std::function<void(const CaseOnlyMatch&)>& each) const override {
    SpillReader reader(caseOnly_);
    CaseOnlyMatch match;
    for (std::size_t i = 0; i < caseOnlyCount_; ++i) {
      match.record.area = static_cast<int>(reader.number());
      match.record.position = reader.number();
      reader.text(match.record.name);
      reader.text(match.diskName);
      directory(reader.number(), match.directory);
      each(match);
    }
  }

 private:
  // Hands on the lines in pieces of whole lines.
  static void copyLines(const SpillBuffer& lines, std::uint64_t from, std::uint64_t to,
                        std::string_view lineEnd,
                        const std::function<void(std::string_view)>& write) {
    std::string text;  // what was read and not handed on yet
    std::string converted;
    while (from < to) {
      const std::size_t kept = text.size();
      const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kCopyBlock));
      text.resize(kept + size);
      lines.read(from, text.data() + kept, size);
      from += size;
      const std::size_t cut = from < to ? text.rfind('\n') + 1 : text.size();
      if (cut == 0) continue;  // no line ends in it yet
      const std::string_view whole = std::string_view(text).substr(0, cut);
      if (lineEnd == "\n") {
        write(whole);
      } else {
        converted.clear();
        for (const char c : whole) {
          if (c == '\n') {
            converted.append(lineEnd);
          } else {
            converted.push_back(c);
          }
        }
        write(converted);
      }
      text.erase(0, cut);
    }
  }

  static constexpr std::uint64_t kCopyBlock = 256 * 1024;
  static constexpr std::size_t kRecordNote = 24;
  static constexpr std::size_t kNameBytes = 12;
  void directory(std::uint32_t index, std::string& out) const {
    if (index == kNoDirectoryIndex) {
      out.clear();
    } else {
      out = paths_[index];
    }
  }

  SpillBuffer lost_;
  SpillBuffer caseOnly_;
  SpillBuffer records_;
  SpillBuffer seen_;  // sorted runs of notes of files found
  SpillBuffer lostLines_;
  SpillBuffer caseOnlyLines_;
  std::vector<std::pair<int, std::uint64_t>> caseOnlyAreas_;  // where each area's lines begin
  LineFormat format_;
  std::string line_;
  std::size_t lostCount_ = 0;
  std::size_t caseOnlyCount_ = 0;
  std::uint32_t recordCount_ = 0;
  bool inOrder_ = true;          // the lost files
  bool caseOnlyInOrder_ = true;  // the case-only matches
  Place lastLost_;
  Place lastCaseOnly_;
  std::string encoded_;
  std::vector<std::string> paths_;
};

struct HealthAudit::Directory {
  HostDirectory host;
  std::uint32_t index = 0;  // in directoryOrder_
  std::vector<int> areas;   // the listed areas whose own directory it is
  bool stocked = false;     // read at the end of the first of those areas
  // Once stocked: the files no record has named yet.
  std::unordered_map<std::string, ListedFile> unlisted;
  std::vector<std::vector<std::string>> caseVariants;
  // Before it is stocked: what records of other areas named in it.
  std::unordered_set<std::string> namedEarlier;
  std::vector<std::string> patternsEarlier;
};

namespace {

// One record that found a file: where the file's name on disk lies in its use's
// names, and the number of the record's note.
struct FoundNote {
  std::uint32_t nameAt = 0;
  std::uint32_t nameLength = 0;
  std::uint32_t note = 0;
};

}  // namespace

// What one read of a directory holds: its files, their names by hash, and the
// names that differ only in case. Made on a helper thread.
struct HealthAudit::Listing {
  std::vector<ListedFile> files;
  std::vector<std::uint64_t> hashes;                   // of each file's name
  IndexTable byName;                                   // indexes into `files`
  std::vector<std::vector<std::string>> caseVariants;  // each group in byte order
};

namespace {

std::unique_ptr<HealthAudit::Listing> readListing(FileSystem& fileSystem,
                                                  const HostDirectory& directory) {
  auto listing = std::make_unique<HealthAudit::Listing>();
  if (auto files = fileSystem.listHostDirectory(directory)) listing->files = std::move(*files);
  const std::vector<ListedFile>& files = listing->files;
  const auto count = static_cast<std::uint32_t>(files.size());
  listing->hashes.resize(count);
  listing->byName.reset(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    listing->hashes[i] = hashOf(files[i].name);
    listing->byName.insert(i, listing->hashes[i]);
  }
  // Names on disk that differ only in case.
  IndexTable foldedTable;
  foldedTable.reset(count);
  std::vector<std::string> folded(count);
  std::vector<std::uint32_t> groupOf(count);
  bool anyGroup = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    groupOf[i] = i;
    // A name that no record can name is never the one of several a record finds.
    if (files[i].unspellable) continue;
    folded[i] = foldCase(files[i].name);
    const std::uint64_t hash = hashOf(folded[i]);
    if (foldedTable.find(hash, [&](std::uint32_t j) {
          if (folded[j] != folded[i]) return false;
          groupOf[i] = j;
          return true;
        })) {
      anyGroup = true;
    } else {
      foldedTable.insert(i, hash);
    }
  }
  if (anyGroup) {
    // Each name as spelled on disk.
    const auto spelling = [&](std::uint32_t i) -> const std::string& {
      return files[i].hostName.empty() ? files[i].name : files[i].hostName;
    };
    std::map<std::uint32_t, std::vector<std::string>> groups;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (groupOf[i] != i) groups[groupOf[i]].push_back(spelling(i));
    }
    for (auto& [head, names] : groups) {
      names.push_back(spelling(head));
      std::sort(names.begin(), names.end());
      listing->caseVariants.push_back(std::move(names));
    }
  }
  return listing;
}

}  // namespace

// A directory an area's look-ups searched, and what they found there.
struct HealthAudit::DirectoryUse {
  Directory* directory = nullptr;
  int area = 0;
  std::string names;                  // the names on disk of `found`, one after another
  std::vector<FoundNote> found;       // in record order
  std::vector<std::string> patterns;  // the wildcard names that found a file
  // Read and matched with its directory once the area has ended, by when the
  // look-ups are done with it.
  std::future<std::unique_ptr<Matched>> matched;
  std::string_view nameOf(const FoundNote& note) const {
    return std::string_view(names).substr(note.nameAt, note.nameLength);
  }
};

namespace {

// A quarter of the CPUs, from one to four; none on one CPU, where the audit's
// own thread does the work.
unsigned helperThreads() {
  const unsigned cpus = usableCpuCount();
  return cpus <= 1 ? 0 : std::clamp(cpus / 4, 1u, 4u);
}

}  // namespace

HealthAudit::HealthAudit(FileSystem& fileSystem, std::size_t seenInMemory)
    : fileSystem_(fileSystem),
      seenInMemory_(std::max<std::size_t>(1, seenInMemory)),
      spill_(std::make_shared<Spill>(fileSystem, findings_.areaNames)),
      helpers_(helperThreads()) {
  fileSystem_.keepReadsForInventories();
  static_assert(sizeof(SeenKey) == 16, "one note per file found stays small");
}

HealthAudit::~HealthAudit() = default;

void HealthAudit::runBegins(const RunStart& start) {
  findings_.compiled = start.today;
  if (start.config != nullptr) findings_.configuredLevel = start.config->securityLevel;
}

void HealthAudit::areaLeftOut(int number, const AreaRecord& record) {
  LeftOutArea out;
  out.area = number;
  out.name = record.areaName;
  if (record.securityLevel > findings_.configuredLevel) {
    out.reason = LeftOutReason::kAboveLevel;
    out.level = record.securityLevel;
  } else if (!record.withholdText.empty()) {
    out.reason = LeftOutReason::kWithheld;
    out.withholdText = record.withholdText;
  } else if (record.nameSecondByte == 0) {
    out.reason = LeftOutReason::kShortName;
  } else {
    out.reason = LeftOutReason::kUnnamed;
  }
  findings_.areaNames[number] = record.areaName;
  findings_.leftOut.push_back(std::move(out));
}

HealthAudit::Directory* HealthAudit::directoryOf(std::string_view dosDirectory) {
  if (lastDirectory_ != nullptr && lastDosDirectory_ == dosDirectory) return lastDirectory_;
  lastDosDirectory_.assign(dosDirectory);
  auto known = dosDirectories_.find(lastDosDirectory_);
  if (known == dosDirectories_.end()) {
    Directory* directory = nullptr;
    if (auto host = fileSystem_.hostDirectoryOf(dosDirectory)) {
      auto& slot = directories_[host->identity];
      if (!slot) {
        slot = std::make_unique<Directory>();
        slot->host = std::move(*host);
        slot->index = static_cast<std::uint32_t>(directoryOrder_.size());
        directoryOrder_.push_back(slot.get());
      }
      directory = slot.get();
    }
    known = dosDirectories_.emplace(lastDosDirectory_, directory).first;
  }
  lastDirectory_ = known->second;
  // A directory that does not exist is asked again at the next record; keep the
  // short cut for directories found.
  if (lastDirectory_ == nullptr) lastDosDirectory_.clear();
  return known->second;
}

HealthAudit::DirectoryUse& HealthAudit::useOf(Directory& directory) {
  // An area searches one directory, or a few when names carry paths.
  for (auto& use : uses_) {
    if (use->directory == &directory) return *use;
  }
  auto use = std::make_unique<DirectoryUse>();
  use->directory = &directory;
  use->area = area_;
  uses_.push_back(std::move(use));
  return *uses_.back();
}

void HealthAudit::areaBegins(const AreaInfo& area) {
  area_ = area.number;
  areaPath_ = area.record.areaPath;
  findings_.areaNames[area.number] = area.record.areaName;
  ++findings_.totals.areasListed;
  caseOnlyAreaText_.clear();
  appendAreaText(caseOnlyAreaText_, area.number, area.record.areaName);
  // The directory that the area's plain names are looked up in.
  const std::string probe = areaPath_ + "X";
  std::string_view dosDirectory;
  std::string_view name;
  splitDirectory(probe, dosDirectory, name);
  Directory* own = directoryOf(dosDirectory);
  ownDosDirectory_.assign(dosDirectory);
  ownDirectory_ = own;
  if (own == nullptr) {
    LeftOutArea out;
    out.area = area.number;
    out.name = area.record.areaName;
    out.reason = LeftOutReason::kNoDirectory;
    out.dosPath = area.record.areaPath;
    findings_.leftOut.push_back(std::move(out));
    return;
  }
  own->areas.push_back(area.number);
  useOf(*own);
}

void HealthAudit::entry(const Entry& entry) {
  ++findings_.totals.records;
  if (entry.kind != EntryKind::kLost && entry.kind != EntryKind::kFile) return;
  const std::string_view recordName = withoutTrailingBlanks(entry.record.fileName);
  // A plain name is looked up in the area's own directory; one with a path or a
  // drive in the directory it names.
  bool plain = true;
  bool wildcards = false;
  for (const char c : recordName) {
    if (c == '\\' || c == '/' || c == ':') plain = false;
    if (c == '?' || c == '*') wildcards = true;
  }
  std::string_view dosDirectory = ownDosDirectory_;
  std::string_view name = recordName;
  Directory* directory = ownDirectory_;
  if (!plain || directory == nullptr) {
    path_.assign(areaPath_).append(recordName);
    splitDirectory(path_, dosDirectory, name);
    directory = directoryOf(dosDirectory);
    wildcards = hasWildcards(name);
  }
  if (entry.kind == EntryKind::kLost) {
    ++findings_.totals.lost;
    LostFile lost{
        RecordPlace{entry.area, entry.position, std::string(recordName)}, entry.record.description,
        directory != nullptr ? directory->host.path : std::string(), std::string(dosDirectory)};
    spill_->addLost(lost, directory != nullptr ? directory->index : kNoDirectoryIndex);
    return;
  }
  const FoundFile& found = *entry.found;
  ++findings_.totals.filesFound;
  findings_.totals.bytesFound = addSaturating(findings_.totals.bytesFound, found.size);
  if (directory == nullptr) return;  // gone since the look-up
  DirectoryUse& use = useOf(*directory);
  if (wildcards) {
    if (std::find(use.patterns.begin(), use.patterns.end(), name) == use.patterns.end()) {
      use.patterns.emplace_back(name);
    }
  } else if (found.name != name) {
    // The name on disk as the lists spell it: a name found has a CP437 form,
    // the one the look-ups see, whatever the host's own spelling.
    const bool ascii = std::all_of(found.name.begin(), found.name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    addCaseOnly(entry, recordName, ascii ? found.name : cp437ToUtf8(found.name), *directory);
  }
  FoundNote note;
  note.nameAt = static_cast<std::uint32_t>(use.names.size());
  note.nameLength = static_cast<std::uint32_t>(found.name.size());
  note.note = spill_->addRecord(entry.position, directory->index, recordName);
  use.names.append(found.name);
  use.found.push_back(note);
}

std::uint16_t HealthAudit::deviceIndex(std::uint64_t device) {
  const auto at = std::find(devices_.begin(), devices_.end(), device);
  if (at != devices_.end()) return static_cast<std::uint16_t>(at - devices_.begin());
  devices_.push_back(device);
  return static_cast<std::uint16_t>(devices_.size() - 1);
}

namespace {

// By file, then by area and record; an object, so that the sorts inline it.
struct SeenBefore {
  bool operator()(const HealthAudit::SeenKey& a, const HealthAudit::SeenKey& b) const {
    if (a.inode != b.inode) return a.inode < b.inode;
    if (a.device != b.device) return a.device < b.device;
    if (a.area != b.area) return a.area < b.area;
    return a.note < b.note;
  }
};
constexpr SeenBefore seenBefore;

}  // namespace

// What a use's records found in its directory, worked out on a helper thread
// once the area has ended.
struct HealthAudit::Matched {
  enum How : std::uint8_t { kUnnamed, kByRecord, kByPattern };
  std::unique_ptr<Listing> listing;
  std::vector<How> how;                // of each listed file
  std::vector<SeenKey> seen;           // sorted; `device` indexes `devices`
  std::vector<std::uint64_t> devices;  // as met
};

namespace {

std::unique_ptr<HealthAudit::Matched> matchUse(FileSystem& fileSystem,
                                               HealthAudit::DirectoryUse& use) {
  using Matched = HealthAudit::Matched;
  auto matched = std::make_unique<Matched>();
  matched->listing = readListing(fileSystem, use.directory->host);
  const HealthAudit::Listing& listing = *matched->listing;
  const std::vector<ListedFile>& files = listing.files;
  matched->how.assign(files.size(), Matched::kUnnamed);
  matched->seen.reserve(use.found.size());
  for (const FoundNote& note : use.found) {
    const std::string_view name = use.nameOf(note);
    listing.byName.find(hashOf(name), [&](std::uint32_t i) {
      // A name that no record can name may read as one a record found elsewhere.
      if (files[i].name != name || files[i].unspellable) return false;
      matched->how[i] = Matched::kByRecord;
      const FileIdentity& identity = files[i].identity;
      std::vector<std::uint64_t>& devices = matched->devices;
      auto device = std::find(devices.begin(), devices.end(), identity.device);
      if (device == devices.end()) device = devices.insert(devices.end(), identity.device);
      HealthAudit::SeenKey seen;
      seen.inode = identity.inode;
      seen.note = note.note;
      seen.device = static_cast<std::uint16_t>(device - devices.begin());
      seen.area = static_cast<std::uint8_t>(use.area);
      matched->seen.push_back(seen);
      return true;  // names on disk are distinct
    });
  }
  std::sort(matched->seen.begin(), matched->seen.end(), seenBefore);
  if (!use.patterns.empty()) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (matched->how[i] == Matched::kUnnamed && !files[i].unspellable &&
          matchesAny(use.patterns, files[i].name)) {
        matched->how[i] = Matched::kByPattern;
      }
    }
  }
  return matched;
}

}  // namespace

void HealthAudit::matchLater(DirectoryUse& use) {
  DirectoryUse* const of = &use;
  FileSystem& fileSystem = fileSystem_;
  use.matched = helpers_.add([&fileSystem, of] { return matchUse(fileSystem, *of); });
}

void HealthAudit::addCaseOnly(const Entry& entry, std::string_view recordName,
                              std::string_view diskName, const Directory& directory) {
  if (!caseOnly_) {
    if (spareBatches_.empty()) {
      caseOnly_ = std::make_unique<CaseOnlyBatch>();
    } else {
      caseOnly_ = std::move(spareBatches_.back());
      spareBatches_.pop_back();
    }
    caseOnly_->area = area_;
    caseOnly_->areaText = caseOnlyAreaText_;
  }
  CaseOnlyBatch& batch = *caseOnly_;
  CaseOnlyBatch::Match& match = batch.matches.emplace_back();
  match.position = entry.position;
  match.directory = directory.index;
  match.directoryPath = &directory.host.path;
  match.nameAt = static_cast<std::uint32_t>(batch.names.size());
  match.nameSize = static_cast<std::uint16_t>(recordName.size());
  match.diskNameSize = static_cast<std::uint16_t>(diskName.size());
  batch.names.append(recordName).append(diskName);
  if (batch.matches.size() >= kCaseOnlyBatch) formatCaseOnlyLater();
}

void HealthAudit::formatCaseOnlyLater() {
  if (!caseOnly_) return;
  CaseOnlyBatch* const batch = caseOnly_.get();
  Spill* const spill = spill_.get();
  // Each batch's lines are made at once, then kept once the batch before it
  // has been kept.
  std::shared_future<void> previous;
  if (!formatting_.empty()) previous = formatting_.back().done;
  Formatting& formatting = formatting_.emplace_back();
  formatting.batch = std::move(caseOnly_);
  formatting.done = helpers_
                        .add([batch, spill, previous] {
                          batch->format();
                          if (previous.valid()) previous.wait();
                          spill->addCaseOnly(*batch);
                        })
                        .share();
  takeCaseOnlyDone(false);
}

void HealthAudit::takeCaseOnlyDone(bool all) {
  while (!formatting_.empty()) {
    Formatting& front = formatting_.front();
    if (!all && formatting_.size() <= kAreasAhead &&
        front.done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      return;
    }
    front.done.get();
    // Kept for another batch, with the storage its texts took.
    front.batch->clear();
    spareBatches_.push_back(std::move(front.batch));
    formatting_.pop_front();
  }
}

void HealthAudit::ownFiles(std::vector<OwnFile> files) {
  own_ = std::move(files);
  ownSeen_.assign(own_.size(), OwnSeen{});
}

namespace {

bool sameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  }
  return true;
}

}  // namespace

const HealthAudit::OwnFile* HealthAudit::ownFileOf(const HostDirectory& directory,
                                                   const ListedFile& file) const {
  for (const OwnFile& own : own_) {
    // Known by its own numbers when it was there before the run, otherwise by
    // its directory's and its name (in either letter case).
    const HostIdentity& id = own.identity;
    if (id.newName.empty()
            ? id.device == file.identity.device && id.number == file.identity.inode
            : id.device == directory.identity.device && id.number == directory.identity.inode &&
                  sameFolded(id.newName, file.name)) {
      return &own;
    }
  }
  return nullptr;
}

void HealthAudit::sawOwnFile(const OwnFile& own, Directory& directory, const ListedFile& file,
                             bool named) {
  if (own.temporary) return;
  OwnSeen& seen = ownSeen_[static_cast<std::size_t>(&own - own_.data())];
  if (named) {
    seen.named = true;
  } else if (seen.directory == nullptr) {
    seen.directory = &directory;
    seen.listedName = file.name;
    seen.name = file.hostName.empty() ? file.name : file.hostName;
  }
}

void HealthAudit::collectOwnFiles() {
  for (std::size_t i = 0; i < own_.size(); ++i) {
    const OwnFile& own = own_[i];
    const OwnSeen& seen = ownSeen_[i];
    if (own.temporary || seen.named) continue;
    const Directory* directory = seen.directory;
    std::string_view name = seen.name;
    if (directory == nullptr) {
      // Not there while the run read its directory: where it will be.
      const HostIdentity& id = own.identity;
      if (id.newName.empty() || id.newName.find('/') != std::string::npos) continue;
      const auto found = directories_.find(FileIdentity{id.device, id.number});
      if (found == directories_.end()) continue;
      directory = found->second.get();
      name = own.name;
    }
    if (directory->areas.empty() || !directory->stocked) continue;
    ++findings_.totals.notListed;
    findings_.unlisted.push_back(UnlistedFile{directory->host.path, directory->areas,
                                              std::string(name), 0, 0, UnlistedKind::kRunsOwn});
  }
}

void HealthAudit::takeStock(DirectoryUse& use) {
  Directory& directory = *use.directory;
  const bool first = !directory.areas.empty() && !directory.stocked;
  const std::unique_ptr<Matched> matched = use.matched.get();
  const std::vector<ListedFile>& files = matched->listing->files;
  // A note of each record that found a file, for files named twice.
  bool renumbered = false;
  std::vector<std::uint16_t> devices;
  for (std::size_t i = 0; i < matched->devices.size(); ++i) {
    devices.push_back(deviceIndex(matched->devices[i]));
    renumbered = renumbered || devices.back() != i;
  }
  const std::size_t runStart = seen_.size();
  for (SeenKey seen : matched->seen) {
    seen.device = devices[seen.device];
    seen_.push_back(seen);
  }
  if (renumbered) {
    std::sort(seen_.begin() + static_cast<std::ptrdiff_t>(runStart), seen_.end(), seenBefore);
  }
  addSeenRun(runStart);

  using How = Matched::How;
  if (first) {
    directory.caseVariants = matched->listing->caseVariants;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const ListedFile& file = files[i];
      const OwnFile* own = ownFileOf(directory.host, file);
      if (matched->how[i] != How::kUnnamed) {
        if (own != nullptr) sawOwnFile(*own, directory, file, true);
        continue;
      }
      const bool namedEarlier =
          (!file.unspellable && matchesAny(directory.patternsEarlier, file.name)) ||
          (!directory.namedEarlier.empty() && directory.namedEarlier.count(file.name) != 0);
      if (own != nullptr) {
        sawOwnFile(*own, directory, file, namedEarlier);
        continue;
      }
      if (namedEarlier) continue;
      ListedFile unlisted = file;
      // Only a file that is reported as not listed needs its size and date.
      if (unlisted.detailed || fileSystem_.detailHostFile(directory.host, unlisted)) {
        // One that no record can name may read as another name on disk: it is
        // kept under a key no name on disk has.
        directory.unlisted.emplace(file.unspellable ? "/" + file.name : file.name,
                                   std::move(unlisted));
      }
    }
    directory.stocked = true;
    directory.namedEarlier = {};
    directory.patternsEarlier = {};
    return;
  }
  if (directory.stocked) {
    // What this use named is listed after all.
    for (std::size_t i = 0; i < own_.size(); ++i) {
      OwnSeen& seen = ownSeen_[i];
      if (seen.directory != &directory || seen.named) continue;
      seen.named = matched->listing->byName.find(hashOf(seen.listedName), [&](std::uint32_t at) {
        return files[at].name == seen.listedName && matched->how[at] != How::kUnnamed;
      });
    }
    for (auto it = directory.unlisted.begin(); it != directory.unlisted.end();) {
      const std::string& name = it->first;
      const bool named = matched->listing->byName.find(hashOf(name), [&](std::uint32_t i) {
        return files[i].name == name && matched->how[i] != How::kUnnamed;
      });
      it = named ? directory.unlisted.erase(it) : std::next(it);
    }
    return;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (matched->how[i] == How::kByRecord) directory.namedEarlier.insert(files[i].name);
  }
  directory.patternsEarlier.insert(directory.patternsEarlier.end(), use.patterns.begin(),
                                   use.patterns.end());
}

void HealthAudit::addSeenRun(std::size_t start) {
  if (start == seen_.size()) return;
  seenRuns_.push_back(start);
  // Runs merge as they come to equal lengths, so that the notes stand nearly
  // sorted during the run and little is left to merge at its end.
  while (seenRuns_.size() >= 2) {
    const std::size_t last = seenRuns_.back();
    const std::size_t previous = seenRuns_[seenRuns_.size() - 2];
    if (last - previous > seen_.size() - last) break;
    std::inplace_merge(seen_.begin() + static_cast<std::ptrdiff_t>(previous),
                       seen_.begin() + static_cast<std::ptrdiff_t>(last), seen_.end(), seenBefore);
    seenRuns_.pop_back();
  }
  // Past a few megabytes the notes go aside as one sorted run, so that what the
  // audit holds does not grow with the board.
  if (seen_.size() >= seenInMemory_) putSeenAside();
}

void HealthAudit::putSeenAside() {
  while (seenRuns_.size() >= 2) {
    const std::size_t last = seenRuns_.back();
    std::inplace_merge(seen_.begin() + static_cast<std::ptrdiff_t>(seenRuns_[seenRuns_.size() - 2]),
                       seen_.begin() + static_cast<std::ptrdiff_t>(last), seen_.end(), seenBefore);
    seenRuns_.pop_back();
  }
  seenRuns_.clear();
  if (seen_.empty()) return;
  seenAside_.push_back(spill_->putSeenAside(seen_));
  seen_.clear();
}

void HealthAudit::takeStockOfAreasDone(bool all) {
  while (!pending_.empty()) {
    DirectoryUse& use = *pending_.front();
    if (!all && pending_.size() <= kAreasAhead &&
        use.matched.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      return;
    }
    takeStock(use);
    pending_.pop_front();
  }
}

void HealthAudit::areaEnds(const AreaInfo& /*area*/, const AreaTally& /*tally*/) {
  formatCaseOnlyLater();
  // Each use is matched with its directory on a helper thread, then stocked in
  // turn.
  for (auto& use : uses_) {
    matchLater(*use);
    pending_.push_back(std::move(use));
  }
  uses_.clear();
  takeStockOfAreasDone(false);
  dosDirectories_.clear();
  lastDirectory_ = nullptr;
  lastDosDirectory_.clear();
}

void HealthAudit::collectDirectories() {
  for (const Directory* directory : directoryOrder_) {
    if (directory->areas.empty()) continue;
    for (const auto& [key, file] : directory->unlisted) {
      ++findings_.totals.notListed;
      findings_.totals.notListedBytes = addSaturating(findings_.totals.notListedBytes, file.size);
      findings_.unlisted.push_back(
          UnlistedFile{directory->host.path, directory->areas,
                       file.hostName.empty() ? file.name : file.hostName, file.size, file.stamp,
                       file.unspellable ? UnlistedKind::kUnnamable : UnlistedKind::kFile});
    }
    for (const auto& names : directory->caseVariants) {
      findings_.caseVariants.push_back(CaseVariants{directory->host.path, directory->areas, names});
    }
  }
}

namespace {

// One sorted run of notes put aside, read back a block at a time.
class SeenRun {
 public:
  using Seen = HealthAudit::SeenKey;
  static constexpr std::size_t kBlock = 4096;

  SeenRun(const std::function<void(std::uint64_t, Seen*, std::size_t)>& read, std::uint64_t first,
          std::uint64_t end)
      : read_(&read), next_(first), end_(end) {
    fill();
  }
  bool atEnd() const { return at_ == block_.size(); }
  const Seen& front() const { return block_[at_]; }
  void pop() {
    if (++at_ == block_.size()) fill();
  }

 private:
  void fill() {
    block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end_ - next_)));
    if (!block_.empty()) (*read_)(next_, block_.data(), block_.size());
    next_ += block_.size();
    at_ = 0;
  }

  const std::function<void(std::uint64_t, Seen*, std::size_t)>* read_;
  std::vector<Seen> block_;
  std::size_t at_ = 0;
  std::uint64_t next_ = 0;
  std::uint64_t end_ = 0;
};

}  // namespace

void HealthAudit::findSameFiles() {
  putSeenAside();
  // The runs merged as they are read, the notes of one file come one after
  // another.
  const std::function<void(std::uint64_t, Seen*, std::size_t)> read =
      [this](std::uint64_t first, Seen* out, std::size_t count) {
        spill_->readSeen(first, out, count);
      };
  std::vector<SeenRun> runs;
  runs.reserve(seenAside_.size());
  for (const auto& [first, end] : seenAside_) runs.emplace_back(read, first, end);
  const auto later = [&](std::size_t a, std::size_t b) {
    return seenBefore(runs[b].front(), runs[a].front());
  };
  std::vector<std::size_t> heap;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].atEnd()) heap.push_back(i);
  }
  std::make_heap(heap.begin(), heap.end(), later);

  std::vector<Seen> file;  // the notes of one file
  std::uint32_t position = 0;
  std::uint32_t directory = 0;
  std::string name;
  const auto fileDone = [&] {
    if (file.size() > 1) {
      SameFile same;
      for (const Seen& seen : file) {
        spill_->record(seen.note, position, directory, name);
        same.records.push_back(NamedRecord{RecordPlace{seen.area, position, name},
                                           directoryOrder_[directory]->host.path});
      }
      findings_.sameFiles.push_back(std::move(same));
    }
    file.clear();
  };
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    SeenRun& run = runs[heap.back()];
    const Seen seen = run.front();
    if (!file.empty() && (seen.device != file.front().device || seen.inode != file.front().inode)) {
      fileDone();
    }
    file.push_back(seen);
    run.pop();
    if (run.atEnd()) {
      heap.pop_back();
    } else {
      std::push_heap(heap.begin(), heap.end(), later);
    }
  }
  fileDone();
  seen_ = {};
  seenAside_.clear();
}

void HealthAudit::streamEnds() {
  if (ended_) return;
  ended_ = true;
  formatCaseOnlyLater();
  takeCaseOnlyDone(true);
  takeStockOfAreasDone(true);
  collectDirectories();
  collectOwnFiles();
  // Found on a helper while the report writes the sections before theirs.
  findings_.sameFilesFound = helpers_
                                 .add([this] {
                                   findSameFiles();
                                   sortSameFiles(findings_.sameFiles);
                                 })
                                 .share();
  std::vector<std::string> paths;
  paths.reserve(directoryOrder_.size());
  for (const Directory* directory : directoryOrder_) paths.push_back(directory->host.path);
  spill_->setDirectories(std::move(paths));
  if (spill_->inOrder()) {
    findings_.spilled = spill_;
  } else {
    // Not in report order (not met on the boards the run reads): sorted in memory.
    spill_->forEachLost([&](const LostFile& lost) { findings_.lost.push_back(lost); });
    spill_->forEachCaseOnly(
        [&](const CaseOnlyMatch& match) { findings_.caseOnly.push_back(match); });
  }
  sortFindings(findings_);
}

void HealthAudit::runEnds(const RunEnd& /*end*/) { streamEnds(); }

std::size_t lostCount(const HealthFindings& findings) {
  return findings.lost.size() + (findings.spilled ? findings.spilled->lostCount() : 0);
}

std::size_t caseOnlyCount(const HealthFindings& findings) {
  return findings.caseOnly.size() + (findings.spilled ? findings.spilled->caseOnlyCount() : 0);
}

void forEachLost(const HealthFindings& findings, const std::function<void(const LostFile&)>& each) {
  if (findings.spilled) findings.spilled->forEachLost(each);
  for (const LostFile& lost : findings.lost) each(lost);
}

void forEachCaseOnly(const HealthFindings& findings,
                     const std::function<void(const CaseOnlyMatch&)>& each) {
  if (findings.spilled) findings.spilled->forEachCaseOnly(each);
  for (const CaseOnlyMatch& match : findings.caseOnly) each(match);
}

void sortFindings(HealthFindings& findings) {
  const auto byRecord = [](const auto& a, const auto& b) {
    return lessByPlace(a.record, b.record);
  };
  std::stable_sort(findings.lost.begin(), findings.lost.end(), byRecord);
  std::stable_sort(findings.caseOnly.begin(), findings.caseOnly.end(), byRecord);
  const auto firstArea = [](const std::vector<int>& areas) {
    return areas.empty() ? 0 : areas.front();
  };
  std::stable_sort(
      findings.unlisted.begin(), findings.unlisted.end(),
      [&](const UnlistedFile& a, const UnlistedFile& b) {
        return std::make_tuple(firstArea(a.areas), std::cref(a.directory), std::cref(a.name)) <
               std::make_tuple(firstArea(b.areas), std::cref(b.directory), std::cref(b.name));
      });
  std::stable_sort(
      findings.caseVariants.begin(), findings.caseVariants.end(),
      [&](const CaseVariants& a, const CaseVariants& b) {
        return std::make_tuple(firstArea(a.areas), std::cref(a.directory), std::cref(a.names)) <
               std::make_tuple(firstArea(b.areas), std::cref(b.directory), std::cref(b.names));
      });
  std::stable_sort(findings.leftOut.begin(), findings.leftOut.end(),
                   [](const LeftOutArea& a, const LeftOutArea& b) { return a.area < b.area; });
  if (!findings.sameFilesFound.valid()) sortSameFiles(findings.sameFiles);
}

void sortSameFiles(std::vector<SameFile>& sameFiles) {
  for (SameFile& same : sameFiles) {
    std::stable_sort(same.records.begin(), same.records.end(),
                     [](const auto& a, const auto& b) { return lessByPlace(a.record, b.record); });
  }
  std::stable_sort(sameFiles.begin(), sameFiles.end(), [](const SameFile& a, const SameFile& b) {
    return lessByPlace(a.records.front().record, b.records.front().record);
  });
}

void waitForSameFiles(const HealthFindings& findings) {
  if (findings.sameFilesFound.valid()) findings.sameFilesFound.get();
}

// ---------------------------------------------------------------------------
// The text

namespace {

// The length of the UTF-8 sequence at `text[i]`, or 0 when none starts there.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  char32_t lowest = 0;
  if (byte < 0x80) return 1;
  if ((byte & 0xE0) == 0xC0) {
    length = 2;
    lowest = 0x80;
  } else if ((byte & 0xF0) == 0xE0) {
    length = 3;
    lowest = 0x800;
  } else if ((byte & 0xF8) == 0xF0) {
    length = 4;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  char32_t code = byte & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8SequenceAt(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string twoDigits(int value) {
  std::string out = formatDecimal(value, 0);
  if (out.size() < 2) out.insert(0, 2 - out.size(), '0');
  return out;
}

std::string dateTimeText(const DateTime& when) {
  return formatDecimal(when.year, 4) + "-" + twoDigits(when.month) + "-" + twoDigits(when.day) +
         " " + twoDigits(when.hour) + ":" + twoDigits(when.minute);
}

void appendHostText(std::string& out, std::string_view bytes) {
  // Most names are printable ASCII, which stands as it is.
  const bool printable = std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F;
  });
  if (printable) {
    out.append(bytes);
    return;
  }
  if (!isUtf8(bytes)) {
    appendCp437AsUtf8(out, bytes);
    return;
  }
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      appendUtf8(out, cp437ToUnicode(byte));
    } else {
      out.push_back(c);
    }
  }
}

// Writes the report in pieces of about 64 KiB, so that a report of many lines
// never stands in memory whole.
class ReportText {
 public:
  using Write = std::function<void(std::string_view)>;
  ReportText(const HealthFindings& findings, std::string_view lineEnd, const Write& write,
             const ReportFile* file)
      : findings_(findings), lineEnd_(lineEnd), write_(write), file_(file) {}

  void build() {
    out_.append("dorantek health report, ").append(dateTimeText(findings_.compiled));
    out_.append(lineEnd_);
    lostSection();
    unlistedSection();
    caseSection();
    sameFileSection();
    leftOutSection();
    totalsSection();
    write_(out_);
    out_.clear();
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  void title(std::string_view name, std::size_t count) {
    out_.append(lineEnd_).append(name).append(": ");
    appendDecimal(out_, static_cast<std::int64_t>(count), 0);
    out_.append(lineEnd_);
  }
  // A finding's line: begin, append its text to out_, end.
  void begin() { out_.append("  "); }
  void end() {
    out_.append(lineEnd_);
    if (out_.size() >= kPiece) {
      write_(out_);
      out_.clear();
    }
  }
  void line(std::string_view text) {
    begin();
    out_.append(text);
    end();
  }
  void host(std::string_view a, std::string_view b = {}) { format_.host(out_, a, b); }
  const std::string& area(int number) { return format_.area(number); }
  std::string areas(const std::vector<int>& numbers) {
    std::string out = numbers.size() == 1 ? "area " : "areas ";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (i > 0) out.append(", ");
      out.append(std::string_view(area(numbers[i])).substr(5));
    }
    return out;
  }
  void record(const RecordPlace& place) { format_.record(out_, place); }
  // Lines made during the run, handed on after what stands in out_.
  void copied(const std::function<void(const std::function<void(std::string_view)>&)>& copy) {
    if (!out_.empty()) write_(out_);
    out_.clear();
    copy(write_);
  }
  // The case-only lines made during the run, from byte `from` to byte `to`:
  // copied onto the file by the host when they stand as they go there.
  void caseOnlyLines(const SpilledFindings& spilled, std::uint64_t from, std::uint64_t to) {
    if (file_ == nullptr || lineEnd_ != "\n") {
      copied([&](const auto& write) { spilled.writeCaseOnlyLines(from, to, lineEnd_, write); });
      return;
    }
    if (!out_.empty()) write_(out_);
    out_.clear();
    if (const int error = spilled.copyCaseOnlyLines(from, to, file_->file); error != kNoError) {
      file_->failed(error);
    }
  }

  void lostSection() {
    title("Lost files", lostCount(findings_));
    if (findings_.spilled) {
      copied([&](const auto& write) { findings_.spilled->writeLostLines(lineEnd_, write); });
    }
    for (const LostFile& lost : findings_.lost) {
      format_.lost(out_, lost);
      end();
    }
  }

  void unlistedSection() {
    title("Files not listed", findings_.unlisted.size());
    for (const UnlistedFile& file : findings_.unlisted) {
      begin();
      out_.append(areas(file.areas)).append(": ");
      host(file.directory, file.name);
      if (file.kind == UnlistedKind::kRunsOwn) {
        // Its size is the run's to change: none is given.
        out_.append(", written by this run");
      } else {
        out_.append(", ");
        appendUnsignedDecimal(out_, file.size, 0);
        out_.append(" bytes, ").append(formatStampIso(file.stamp));
        if (file.kind == UnlistedKind::kUnnamable) {
          out_.append(", no record can name it (a character without a CP437 form)");
        }
      }
      end();
    }
  }

  void caseVariantsLine(const CaseVariants& variants) {
    begin();
    out_.append(areas(variants.areas)).append(": ");
    host(variants.directory);
    out_.append(" holds ");
    for (std::size_t i = 0; i < variants.names.size(); ++i) {
      if (i > 0) out_.append(", ");
      host(variants.names[i]);
    }
    out_.append(", names that differ only in case");
    end();
  }

  void caseSection() {
    // Records and the directories' name groups together, by area; a directory's
    // groups follow the records of its first area.
    const std::vector<CaseVariants>& variants = findings_.caseVariants;
    const auto firstArea = [](const CaseVariants& group) {
      return group.areas.empty() ? 0 : group.areas.front();
    };
    std::vector<std::size_t> order(variants.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return firstArea(variants[a]) < firstArea(variants[b]);
    });
    title("Case-only matches", caseOnlyCount(findings_) + variants.size());
    std::size_t next = 0;
    if (findings_.spilled) {
      // The lines made during the run, a directory's groups after the lines of
      // its first area.
      const SpilledFindings& spilled = *findings_.spilled;
      const auto areaStarts = spilled.caseOnlyAreas();
      std::uint64_t at = 0;
      for (std::size_t i = 0; i < areaStarts.size(); ++i) {
        std::size_t through = next;
        while (through < order.size() &&
               firstArea(variants[order[through]]) < areaStarts[i].first) {
          ++through;
        }
        if (through == next) continue;
        const std::uint64_t to = areaStarts[i].second;
        caseOnlyLines(spilled, at, to);
        at = to;
        while (next < through) caseVariantsLine(variants[order[next++]]);
      }
      const std::uint64_t to = spilled.caseOnlyLinesSize();
      caseOnlyLines(spilled, at, to);
    }
    for (const CaseOnlyMatch& match : findings_.caseOnly) {
      while (next < order.size() && firstArea(variants[order[next]]) < match.record.area) {
        caseVariantsLine(variants[order[next++]]);
      }
      format_.caseOnly(out_, match.record, match.directory, match.diskName);
      end();
    }
    while (next < order.size()) caseVariantsLine(variants[order[next++]]);
  }

  void sameFileSection() {
    waitForSameFiles(findings_);
    title("Files listed more than once", findings_.sameFiles.size());
    for (const SameFile& same : findings_.sameFiles) {
      begin();
      for (std::size_t i = 0; i < same.records.size(); ++i) {
        if (i > 0) out_.append("; ");
        record(same.records[i].record);
        out_.append(" in ");
        host(same.records[i].directory);
      }
      end();
    }
  }

  void leftOutSection() {
    title("Areas left out", findings_.leftOut.size());
    for (const LeftOutArea& left : findings_.leftOut) {
      std::string text = area(left.area) + ": ";
      switch (left.reason) {
        case LeftOutReason::kAboveLevel:
          text.append("security level ")
              .append(formatDecimal(left.level, 0))
              .append(", above ")
              .append(formatDecimal(findings_.configuredLevel, 0));
          break;
        case LeftOutReason::kWithheld:
          text.append("withheld: ").append(cp437ToUtf8(left.withholdText));
          break;
        case LeftOutReason::kShortName:
          text.append("name under two characters");
          break;
        case LeftOutReason::kUnnamed:
          text.append("name field without an end, so no name");
          break;
        case LeftOutReason::kNoDirectory:
          text.append("listed, but its directory ")
              .append(cp437ToUtf8(left.dosPath))
              .append(" does not exist");
          break;
      }
      line(text);
    }
  }

  void totalsSection() {
    const HealthTotals& totals = findings_.totals;
    out_.append(lineEnd_).append("Totals").append(lineEnd_);
    line("areas listed: " + formatDecimal(totals.areasListed, 0));
    line("records: " + formatDecimal(totals.records, 0));
    line("files found: " + formatDecimal(totals.filesFound, 0) + ", " +
         formatUnsignedDecimal(totals.bytesFound, 0) + " bytes");
    line("lost: " + formatDecimal(totals.lost, 0));
    line("not listed: " + formatDecimal(totals.notListed, 0) + ", " +
         formatUnsignedDecimal(totals.notListedBytes, 0) + " bytes");
  }

  const HealthFindings& findings_;
  std::string_view lineEnd_;
  const Write& write_;
  const ReportFile* file_;
  std::string out_;
  LineFormat format_{findings_.areaNames};
};

}  // namespace

std::string hostTextAsUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  appendHostText(out, bytes);
  return out;
}

std::string formatStampIso(DosStamp stamp) { return dateTimeText(unpackStamp(stamp)); }

void writeHealthReport(const HealthFindings& findings, std::string_view lineEnd,
                       const std::function<void(std::string_view)>& write, const ReportFile* file) {
  ReportText(findings, lineEnd, write, file).build();
}

std::string formatHealthReport(const HealthFindings& findings, std::string_view lineEnd) {
  std::string text;
  writeHealthReport(findings, lineEnd, [&](std::string_view piece) { text.append(piece); });
  return text;
}

// ---------------------------------------------------------------------------
// The report file

HealthReport::HealthReport(Platform& platform, const HealthAudit& audit, std::string path)
    : platform_(platform), audit_(audit), path_(std::move(path)) {}

HealthReport::~HealthReport() {
  // Stopped before the report was complete: its temporary file goes.
  if (!file_ || inPlace_) return;
  file_.reset();
  platform_.fileSystem.removeHost(temporaryPathOf(path_));
}

void HealthReport::runBegins(const RunStart& /*start*/) {
  if (path_ == "-") return;
  // Written under a temporary name and given its own when complete, as every
  // output is (one left by a stopped run goes first); a device is written as it
  // goes.
  const auto identity = platform_.fileSystem.identifyHost(path_);
  inPlace_ = identity && identity->isCharacterDevice;
  int error = kNoError;
  file_ = inPlace_ ? platform_.fileSystem.createHost(path_, error)
                   : platform_.fileSystem.createHostFresh(temporaryPathOf(path_), error);
  if (!file_) ioFailureStop(error, "create " + path_);
}

void HealthReport::streamEnds() {
  // The standard output is written at the run's end, on the run's own thread.
  if (path_ != "-") write();
}

void HealthReport::runEnds(const RunEnd& /*end*/) { write(); }

void HealthReport::write() {
  if (written_) return;
  written_ = true;
  // The console ends the standard output's lines as the host does.
  const std::string_view lineEnd = path_ == "-" ? std::string_view("\n") : hostLineEnd();
  const auto failed = [&](int error) { ioFailureStop(error, "write " + path_); };
  const auto write = [&](std::string_view piece) {
    const int error = path_ == "-" ? platform_.console.writeStandardOutputUtf8(piece)
                                   : file_->write(piece.data(), piece.size());
    if (error != kNoError) failed(error);
  };
  if (path_ == "-") {
    writeHealthReport(audit_.findings(), lineEnd, write);
    return;
  }
  const ReportFile file{*file_, failed};
  writeHealthReport(audit_.findings(), lineEnd, write, &file);
  if (const int error = file_->close(); error != kNoError) ioFailureStop(error, "close " + path_);
  file_.reset();
  if (inPlace_) return;
  const int error = platform_.fileSystem.renameHost(temporaryPathOf(path_), path_);
  if (error != kNoError) ioFailureStop(error, "rename " + path_);
}

}  // namespace dorantek
