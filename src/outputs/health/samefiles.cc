#include "outputs/health/samefiles.h"

#include <algorithm>
#include <cstring>

namespace dorantek::health {

namespace {

constexpr SeenBefore seenBefore;

// One sorted run of keys put aside, read back a block at a time.
class AsideRun {
 public:
  static constexpr std::size_t kBlock = 4096;

  AsideRun(const SpillBuffer& aside, std::uint64_t first, std::uint64_t end)
      : aside_(&aside), next_(first), end_(end) {
    fill();
  }
  bool atEnd() const { return at_ == block_.size(); }
  const SeenKey& front() const { return block_[at_]; }
  void pop() {
    if (++at_ == block_.size()) fill();
  }

 private:
  void fill() {
    block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end_ - next_)));
    if (!block_.empty()) {
      aside_->read(next_ * sizeof(SeenKey), reinterpret_cast<char*>(block_.data()),
                   block_.size() * sizeof(SeenKey));
    }
    next_ += block_.size();
    at_ = 0;
  }

  const SpillBuffer* aside_;
  std::vector<SeenKey> block_;
  std::size_t at_ = 0;
  std::uint64_t next_ = 0;
  std::uint64_t end_ = 0;
};

}  // namespace

SameFileCheck::SameFileCheck(FileSystem& fileSystem, std::size_t seenInMemory)
    : records_(fileSystem),
      aside_(fileSystem),
      seenInMemory_(std::max<std::size_t>(1, seenInMemory)) {
  static_assert(sizeof(SeenKey) == 16, "one key per file found stays small");
}

std::uint32_t SameFileCheck::addRecord(std::uint32_t position, std::uint32_t directory,
                                       std::string_view name) {
  // A note holds the position, the directory, the name's length and the name.
  char note[kRecordNote] = {};
  const std::size_t length = std::min(name.size(), kNameBytes);
  std::memcpy(note, &position, sizeof position);
  std::memcpy(note + 4, &directory, sizeof directory);
  note[8] = static_cast<char>(length);
  std::memcpy(note + 9, name.data(), length);
  records_.append(note, sizeof note);
  return recordCount_++;
}

void SameFileCheck::record(std::uint32_t number, std::uint32_t& position, std::uint32_t& directory,
                           std::string& name) const {
  char note[kRecordNote] = {};
  records_.read(std::uint64_t{number} * kRecordNote, note, sizeof note);
  std::memcpy(&position, note, sizeof position);
  std::memcpy(&directory, note + 4, sizeof directory);
  name.assign(note + 9, std::min<std::size_t>(static_cast<unsigned char>(note[8]), kNameBytes));
}

std::uint16_t SameFileCheck::deviceIndex(std::uint64_t device) {
  const auto at = std::find(devices_.begin(), devices_.end(), device);
  if (at != devices_.end()) return static_cast<std::uint16_t>(at - devices_.begin());
  devices_.push_back(device);
  return static_cast<std::uint16_t>(devices_.size() - 1);
}

void SameFileCheck::addKeys(const std::vector<SeenKey>& sorted,
                            const std::vector<std::uint64_t>& devices) {
  bool renumbered = false;
  std::vector<std::uint16_t> indexes;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    indexes.push_back(deviceIndex(devices[i]));
    renumbered = renumbered || indexes.back() != i;
  }
  const std::size_t runStart = seen_.size();
  for (SeenKey seen : sorted) {
    seen.device = indexes[seen.device];
    seen_.push_back(seen);
  }
  if (renumbered) {
    std::sort(seen_.begin() + static_cast<std::ptrdiff_t>(runStart), seen_.end(), seenBefore);
  }
  addRun(runStart);
}

void SameFileCheck::addRun(std::size_t start) {
  if (start == seen_.size()) return;
  runs_.push_back(start);
  // Runs merge as they come to equal lengths, so that the keys stand nearly
  // sorted during the run and little is left to merge at its end.
  while (runs_.size() >= 2) {
    const std::size_t last = runs_.back();
    const std::size_t previous = runs_[runs_.size() - 2];
    if (last - previous > seen_.size() - last) break;
    std::inplace_merge(seen_.begin() + static_cast<std::ptrdiff_t>(previous),
                       seen_.begin() + static_cast<std::ptrdiff_t>(last), seen_.end(), seenBefore);
    runs_.pop_back();
  }
  // Past a megabyte the keys go aside as one sorted run, so that what the
  // check holds does not grow with the board.
  if (seen_.size() >= seenInMemory_) putAside();
}

void SameFileCheck::putAside() {
  while (runs_.size() >= 2) {
    const std::size_t last = runs_.back();
    std::inplace_merge(seen_.begin() + static_cast<std::ptrdiff_t>(runs_[runs_.size() - 2]),
                       seen_.begin() + static_cast<std::ptrdiff_t>(last), seen_.end(), seenBefore);
    runs_.pop_back();
  }
  runs_.clear();
  if (seen_.empty()) return;
  const std::uint64_t begin = aside_.size() / sizeof(SeenKey);
  for (const SeenKey& seen : seen_)
    aside_.append(reinterpret_cast<const char*>(&seen), sizeof seen);
  runsAside_.emplace_back(begin, begin + seen_.size());
  seen_.clear();
}

std::vector<SameFile> SameFileCheck::find(
    const std::function<const std::string&(std::uint32_t)>& directoryPath) {
  putAside();
  // The external merge: a heap of the runs by their next keys.
  std::vector<AsideRun> runs;
  runs.reserve(runsAside_.size());
  for (const auto& [first, end] : runsAside_) runs.emplace_back(aside_, first, end);
  const auto later = [&](std::size_t a, std::size_t b) {
    return seenBefore(runs[b].front(), runs[a].front());
  };
  std::vector<std::size_t> heap;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].atEnd()) heap.push_back(i);
  }
  std::make_heap(heap.begin(), heap.end(), later);

  std::vector<SameFile> sameFiles;
  std::vector<SeenKey> file;  // the keys of one file
  std::uint32_t position = 0;
  std::uint32_t directory = 0;
  std::string name;
  const auto fileDone = [&] {
    if (file.size() > 1) {
      SameFile same;
      for (const SeenKey& seen : file) {
        record(seen.note, position, directory, name);
        same.records.push_back(
            NamedRecord{RecordPlace{seen.area, position, name}, directoryPath(directory)});
      }
      sameFiles.push_back(std::move(same));
    }
    file.clear();
  };
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    AsideRun& run = runs[heap.back()];
    const SeenKey seen = run.front();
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
  runsAside_.clear();
  return sameFiles;
}

}  // namespace dorantek::health
