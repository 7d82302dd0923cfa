// One area's records matched with its rows in the previous manifest: each named
// record takes the row of its name (folded as the look-ups fold it) and
// occurrence, and is told arrived, updated, unchanged or lost; the rows no
// record takes are gone. Memory is the area's rows, old and new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "outputs/manifest/changes.h"
#include "outputs/manifest/format.h"
#include "run/entry.h"

namespace dorantek::manifest {

struct OldRow {
  FileRow row;
  bool matched = false;
};

// Vectors handed between the writer and the helpers, kept for the next area
// rather than freed: an area's rows take more than the allocator keeps in its
// heap, and each would be mapped and unmapped again.
template <typename T>
class VectorPool {
 public:
  std::vector<T> take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) return {};
    std::vector<T> out = std::move(free_.back());
    free_.pop_back();
    return out;
  }
  void give(std::vector<T> vector) {
    vector.clear();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < kKept) free_.push_back(std::move(vector));
  }

 private:
  static constexpr std::size_t kKept = 8;
  std::mutex mutex_;
  std::vector<std::vector<T>> free_;  // guarded by mutex_
};

class AreaMatch {
 public:
  AreaMatch(VectorPool<OldRow>& oldRows, VectorPool<FileRow>& newRows)
      : oldPool_(oldRows), newPool_(newRows) {}

  // Area `area` begins, with its previous rows in the manifest's order.
  void begin(int area, std::vector<OldRow> previous);
  // The history of the named record `entry` (a file or a lost file), found at
  // `now`; its row is kept for the new manifest, and an arrival or update is
  // told to `changes`. With `firstRun`, nothing arrives.
  FileHistory match(const Entry& entry, const Moment& now, bool firstRun, Changes& changes);
  // The area's new rows, in no order; the previous rows no record took are
  // told to `changes` as gone.
  std::vector<FileRow> end(Changes& changes);

 private:
  // An area's records and previous rows of one folded name.
  struct Slot {
    std::uint32_t first = 0;     // its first previous row
    std::uint32_t oldCount = 0;  // its previous rows
    std::uint32_t seen = 0;      // its records so far
  };
  // The slots by name: an open-addressing table emptied for the next area by
  // a new generation, without touching its cells.
  class NameTable {
   public:
    void clear();
    Slot& operator[](const NameKey& key);

   private:
    struct Cell {
      NameKey key;
      Slot slot;
      std::uint32_t generation = 0;
    };
    Cell& find(const NameKey& key);
    void grow();

    std::vector<Cell> cells_;
    std::uint32_t generation_ = 1;
    std::size_t used_ = 0;
  };

  VectorPool<OldRow>& oldPool_;
  VectorPool<FileRow>& newPool_;
  std::uint8_t area_ = 0;
  std::vector<OldRow> old_;
  std::vector<FileRow> rows_;
  NameTable names_;
  std::uint64_t arrivals_ = 0;
};

// Sorts `rows` in the manifest's order: name folded, then occurrence.
void sortRows(std::vector<FileRow>& rows);

}  // namespace dorantek::manifest
