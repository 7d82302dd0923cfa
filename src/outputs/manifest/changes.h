// What a run found changed against the previous manifest: the files arrived,
// updated and gone, kept in spill files past a few (a board may lose every row
// of an area it no longer lists), and once the stream has ended which arrivals
// and gone rows pair up as moved files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "outputs/health/spillbuffer.h"
#include "outputs/manifest.h"
#include "outputs/manifest/externalsort.h"
#include "outputs/manifest/format.h"
#include "platform/platform.h"

namespace dorantek::manifest {

inline constexpr std::size_t kNameSize = 12;

// A name of at most 12 bytes in a fixed field. The notes and keys are plain
// bytes, cleared whole before they are filled.
struct ShortName {
  std::uint8_t length;
  char bytes[kNameSize];

  void set(std::string_view name);
  std::string_view view() const { return {bytes, length}; }
};

// A folded name of at most 12 bytes as two numbers, its bytes from the high
// end and zeros after: comparing the numbers compares the names byte by byte
// (no name holds a 0x00).
struct NameKey {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  static NameKey of(std::string_view folded);
  ShortName name() const;
  std::size_t hash() const;
  friend bool operator==(const NameKey&, const NameKey&) = default;
  friend bool operator<(const NameKey& a, const NameKey& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  }
};

// A row of the manifest as the run keeps it: plain bytes, cheap to move.
struct FileRow {
  NameKey folded;
  std::uint64_t size = 0;
  DosStamp stamp = 0;
  std::uint32_t occurrence = 1;
  Moment firstFound;
  ShortName name{};
  std::uint8_t area = 0;
  bool found = false;
  bool lost = false;

  static FileRow of(const Row& row, std::string_view folded);
  Row row() const;
};

class Changes {
 public:
  explicit Changes(FileSystem& fileSystem);

  // Record `position` arrived as `row`, the run's arrival number `arrival`
  // (from 1, in order).
  void arrived(const FileRow& row, std::uint32_t position, std::uint64_t arrival);
  // Record `position` found `row` with another size or stamp than before.
  void updated(const FileRow& row, std::uint32_t position, std::uint64_t previousSize,
               DosStamp previousStamp);
  // A previous row that no record of this run took.
  void gone(const FileRow& row);

  // Pairs each arrival with a gone row of another area of the same name
  // (folded), size and stamp; once, after the last of the above.
  void pairMoved();

  // Once paired, as ManifestLedger tells them.
  bool isMoved(std::uint64_t arrival) const {
    return arrival < movedArrivals_.size() && movedArrivals_[arrival];
  }
  std::uint64_t arrivedCount() const;
  std::uint64_t goneCount() const;
  std::uint64_t movedCount() const { return movedCount_; }
  void forEachArrived(const std::function<void(const ArrivedFile&)>& each) const;
  void forEachGone(const std::function<void(const ManifestFile&)>& each) const;
  void forEachMoved(const std::function<void(const MovedFile&)>& each) const;

 private:
  // A file that arrived or went, by what pairs them: the name folded, the size
  // and the stamp; then by area and place, so that the pairing is the same
  // every run.
  struct MoveKey {
    std::uint64_t size;
    DosStamp stamp;
    std::uint32_t index;  // the arrival's number, or the gone row's place among them
    std::uint8_t area;
    ShortName folded;
    ShortName name;
  };
  struct MoveKeyLess {
    bool operator()(const MoveKey& a, const MoveKey& b) const;
  };
  // What pairs `row`, the `index`-th arrival or gone row, with its other side.
  static MoveKey moveKeyOf(const FileRow& row, std::uint64_t index);

  std::uint64_t arrivals_ = 0;  // arrivals noted, not updates
  std::uint64_t goneRows_ = 0;
  std::uint64_t movedCount_ = 0;
  health::SpillBuffer arrived_;
  health::SpillBuffer gone_;
  health::SpillBuffer moved_;
  ExternalSort<MoveKey, MoveKeyLess> arrivedKeys_;
  ExternalSort<MoveKey, MoveKeyLess> goneKeys_;
  std::vector<bool> movedArrivals_;  // by arrival number
  std::vector<bool> movedGone_;      // by place among the gone rows
};

}  // namespace dorantek::manifest
