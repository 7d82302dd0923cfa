// The check for one host file named by several records. Each record that found
// a file leaves a note of its place (position, directory and name) in a spill
// buffer, and a 16-byte key (the file's identity, the area and the note's
// number) that stays in memory: the keys of each directory come sorted, merge
// into longer sorted runs as the areas end, and past a bound a run goes to the
// scratch file as a whole. At the end an external merge reads the sorted runs
// back a block at a time, so that the keys of one file come one after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outputs/health/spillbuffer.h"
#include "outputs/healthfindings.h"

namespace dorantek::health {

// One file found by one record.
struct SeenKey {
  std::uint64_t inode = 0;
  std::uint32_t note = 0;    // the record's note
  std::uint16_t device = 0;  // an index into a list of devices
  std::uint8_t area = 0;
};

// By file, then by area and record; an object, so that the sorts inline it.
struct SeenBefore {
  bool operator()(const SeenKey& a, const SeenKey& b) const {
    if (a.inode != b.inode) return a.inode < b.inode;
    if (a.device != b.device) return a.device < b.device;
    if (a.area != b.area) return a.area < b.area;
    return a.note < b.note;
  }
};

class SameFileCheck {
 public:
  // Keys held in memory (1 MiB) before they go aside.
  static constexpr std::size_t kSeenInMemory = 65536;
  SameFileCheck(FileSystem& fileSystem, std::size_t seenInMemory);

  // One record that found a file, in the directory of that index: its note's
  // number.
  std::uint32_t addRecord(std::uint32_t position, std::uint32_t directory, std::string_view name);
  // The keys of one directory's records, sorted, their devices indexing
  // `devices`.
  void addKeys(const std::vector<SeenKey>& sorted, const std::vector<std::uint64_t>& devices);
  // Every file named by more than one record, the records by the notes' order;
  // `directoryPath` names a directory by its index.
  std::vector<SameFile> find(const std::function<const std::string&(std::uint32_t)>& directoryPath);

 private:
  static constexpr std::size_t kRecordNote = 24;
  static constexpr std::size_t kNameBytes = 12;  // a record's name field holds at most 12

  void record(std::uint32_t number, std::uint32_t& position, std::uint32_t& directory,
              std::string& name) const;
  std::uint16_t deviceIndex(std::uint64_t device);
  void addRun(std::size_t start);  // the keys from `start` on are sorted
  void putAside();                 // the keys in memory, merged into one sorted run

  SpillBuffer records_;  // the notes
  SpillBuffer aside_;    // sorted runs of keys
  std::uint32_t recordCount_ = 0;
  std::vector<std::uint64_t> devices_;  // indexes name them in the keys
  // The latest keys in memory, each sorted run of `seen_` starting at an index
  // of `runs_`; the earlier ones put aside, sorted runs of keys numbered from
  // `first` to before `end`.
  std::deque<SeenKey> seen_;
  std::vector<std::size_t> runs_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runsAside_;
  const std::size_t seenInMemory_;
};

}  // namespace dorantek::health
