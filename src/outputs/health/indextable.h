// An open-addressing table of indexes into a caller's list, by a hash of their
// keys; equal keys may be entered more than once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dorantek::health {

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

}  // namespace dorantek::health
