// What the finders of one area section share: one slot per directory, filled
// by the first finder that needs it while the others wait for it. Each host
// keys the slots its own way and says what a slot holds.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

namespace dorantek {

// `SlotType` holds a std::once_flag that guards its filling. A slot stays valid
// while a finder holds it, even once the section lets it go; past `most`
// directories the section starts afresh, which bounds what the areas whose
// names point into many directories hold.
template <typename Key, typename SlotType>
class SectionSlots {
 public:
  using Slot = SlotType;

  explicit SectionSlots(std::size_t most = std::numeric_limits<std::size_t>::max()) : most_(most) {}

  // The slot of the directory `key` names; `key` is a Key or compares with one.
  template <typename Lookup>
  std::shared_ptr<Slot> slotOf(const Lookup& key) {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto it = slots_.find(key);
    if (it == slots_.end()) {
      if (slots_.size() >= most_) slots_.clear();
      it = slots_.emplace(Key(key), std::make_shared<Slot>()).first;
    }
    return it->second;
  }

 private:
  const std::size_t most_;
  std::mutex mutex_;
  std::map<Key, std::shared_ptr<Slot>, std::less<>> slots_;  // guarded by mutex_
};

}  // namespace dorantek
