/*
 * Stores the findings as they arrive, each twice: as a finished report line in one spill buffer
 * and as binary values in another. addLost() makes both on the spot, while case-only matches come
 * in batches on which format() has already run, so addCaseOnly() only appends. The forEach methods
 * decode the values in exactly the order they were put, and turn directory indexes into paths,
 * which needs setDirectories() to have been called. The stored lines end in "\n", and copyLines()
 * changes that to the caller's line end on the way out.
 */
#include "outputs/health/keptfindings.h"

#include <algorithm>
#include <tuple>

namespace dorantek::health {

namespace {

constexpr std::uint64_t kCopyBlock = 256 * 1024;

// Hands on the lines from `from` to `to` in pieces of whole lines, each ended
// with `lineEnd`.
void copyLines(const SpillBuffer& lines, std::uint64_t from, std::uint64_t to,
               std::string_view lineEnd, const std::function<void(std::string_view)>& write) {
  std::string text;  // what was read and not handed on yet
  std::string converted;
  while (from < to) {
    // An unfinished line from the round before stays at the front, and the new block is read in
    // behind it.
    const std::size_t kept = text.size();
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, kCopyBlock));
    text.resize(kept + size);
    lines.read(from, text.data() + kept, size);
    from += size;
    // With "ab\ncd" at hand the cut is 3 and "cd" waits for the next block. Without a line end
    // rfind() gives npos, and adding 1 wraps it to 0. The last block goes out whole, however it
    // ends.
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

}  // namespace

// Leaves area and areaText alone, so they must be set anew when the batch is refilled for another
// area.
void CaseOnlyBatch::clear() {
  matches.clear();
  names.clear();
  lines.clear();
  values.clear();
}

// Appends to lines and values without emptying them, so it may run only once per filling.
void CaseOnlyBatch::format() {
  std::string joined;
  for (const Match& match : matches) {
    // The two names lie back to back: with nameAt 10, nameSize 8 and diskNameSize 9, the record's
    // name takes bytes 10 to 17 and the name on disk 18 to 26.
    const std::string_view name(names.data() + match.nameAt, match.nameSize);
    const std::string_view diskName(names.data() + match.nameAt + match.nameSize,
                                    match.diskNameSize);
    appendCaseOnlyLine(lines, areaText, match.position, name, *match.directoryPath, diskName,
                       joined);
    lines.push_back('\n');
    // forEachCaseOnly() reads these fields back in this same order; a change here needs the same
    // change there.
    putNumber(values, static_cast<std::uint32_t>(area));
    putNumber(values, match.position);
    putText(values, name);
    putText(values, diskName);
    putNumber(values, match.directory);
  }
}

bool KeptFindings::Place::operator<(const Place& other) const {
  return std::tie(area, position) < std::tie(other.area, other.position);
}

// The area names are held by reference inside format_ and must outlive this object.
KeptFindings::KeptFindings(FileSystem& fileSystem, const std::map<int, std::string>& areaNames)
    : lost_(fileSystem),
      caseOnly_(fileSystem),
      lostLines_(fileSystem),
      caseOnlyLines_(fileSystem),
      format_(areaNames) {}

void KeptFindings::addLost(const LostFile& lost, std::uint32_t directory) {
  line_.clear();
  format_.lost(line_, lost);
  line_.push_back('\n');
  lostLines_.append(line_.data(), line_.size());
  // Once false it stays false. Two findings at the same place count as in order, since only a step
  // backwards clears it.
  inOrder_ = inOrder_ && !(Place{lost.record.area, lost.record.position} < lastLost_);
  lastLost_ = Place{lost.record.area, lost.record.position};
  encoded_.clear();
  // The layout that forEachLost() expects. The area passes through an unsigned number and is cast
  // back on reading.
  putNumber(encoded_, static_cast<std::uint32_t>(lost.record.area));
  putNumber(encoded_, lost.record.position);
  putText(encoded_, lost.record.name);
  putText(encoded_, lost.description);
  putNumber(encoded_, directory);
  putText(encoded_, lost.dosDirectory);
  lost_.append(encoded_.data(), encoded_.size());
  ++lostCount_;
}

void KeptFindings::addCaseOnly(const CaseOnlyBatch& batch) {
  // front() and back() below need at least one match.
  if (batch.matches.empty()) return;
  // Noted before the lines are appended, so the offset is where the area begins: if 500 bytes are
  // stored when area 3 starts, the entry is (3, 500). Further batches of area 3 add none.
  if (caseOnlyAreas_.empty() || caseOnlyAreas_.back().first != batch.area) {
    caseOnlyAreas_.emplace_back(batch.area, caseOnlyLines_.size());
  }
  caseOnlyLines_.append(batch.lines.data(), batch.lines.size());
  // Only the batch's ends are compared with its neighbours; the order within it is the caller's
  // promise.
  const Place first{batch.area, batch.matches.front().position};
  caseOnlyInOrder_ = caseOnlyInOrder_ && !(first < lastCaseOnly_);
  lastCaseOnly_ = Place{batch.area, batch.matches.back().position};
  caseOnly_.append(batch.values.data(), batch.values.size());
  caseOnlyCount_ += batch.matches.size();
}

void KeptFindings::forEachLost(const std::function<void(const LostFile&)>& each) const {
  SpillReader reader(lost_);
  // One object is refilled for each finding, so `each` must copy what it wants to keep.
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

void KeptFindings::forEachCaseOnly(const std::function<void(const CaseOnlyMatch&)>& each) const {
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

void KeptFindings::writeLostLines(std::string_view lineEnd,
                                  const std::function<void(std::string_view)>& write) const {
  copyLines(lostLines_, 0, lostLines_.size(), lineEnd, write);
}

// The offsets count stored bytes, with "\n" as line end, whatever `lineEnd` is; caseOnlyAreas_
// holds offsets of the same kind.
void KeptFindings::writeCaseOnlyLines(std::uint64_t from, std::uint64_t to,
                                      std::string_view lineEnd,
                                      const std::function<void(std::string_view)>& write) const {
  copyLines(caseOnlyLines_, from, to, lineEnd, write);
}

// An empty path stands for no directory, which the report and the catalogue test for. Any other
// index must be below the size of paths_.
void KeptFindings::directory(std::uint32_t index, std::string& out) const {
  if (index == kNoDirectoryIndex) {
    out.clear();
  } else {
    out = paths_[index];
  }
}

}  // namespace dorantek::health
