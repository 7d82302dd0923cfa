// An entry packed into a few bytes, the form in which entries travel from the
// look-up threads to the threads of the further outputs: its area, position,
// record and what was found, but not what the writer decides in order (its
// kind, kilobytes and newness), which travel beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/entry.h"

namespace dorantek {

// The bytes `entry` takes packed.
std::size_t packedSize(const Entry& entry);

// Packs `entry` into `out`, which has room for packedSize(entry) bytes.
void packEntry(char* out, const Entry& entry);

// What the writer decides of an entry.
struct EntryClass {
  EntryKind kind = EntryKind::kBlank;
  bool isNew = false;
  std::uint64_t kb = 0;
};

// Unpacks the entry packed at the start of `bytes` into `entry`, reusing its
// storage, with `decided` for its kind, kilobytes and newness. Returns the bytes
// it took: the next entry packed after it begins there.
std::size_t unpackEntry(std::string_view bytes, const EntryClass& decided, Entry& entry);

// The entries of one chunk of the stream, packed one after the other, each
// where the one before it ends. The bytes may be taken whole by whoever hands
// them on (takeBytes); the offsets stay those of the bytes taken, until the block
// is filled again.
class PackedEntries {
 public:
  // Empties the block for a new chunk, numbered `serial` (never 0).
  void restart(std::uint64_t serial);
  void add(const Entry& entry);

  // Numbers the chunk; 0 before the block is first filled.
  std::uint64_t serial() const { return serial_; }
  std::size_t count() const { return ends_.size(); }
  std::uint32_t offset(std::size_t index) const { return index == 0 ? 0 : ends_[index - 1]; }
  // Swaps the block's bytes with `other`, of any size, which the block then
  // holds until it is filled again.
  void takeBytes(std::string& other) { bytes_.swap(other); }

 private:
  std::string bytes_;
  std::vector<std::uint32_t> ends_;  // where each entry's bytes end
  std::uint64_t serial_ = 0;
};

}  // namespace dorantek
