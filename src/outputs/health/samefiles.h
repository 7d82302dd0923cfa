// The check for one host file named by several records: a key of each record
// that found a file (the file's identity and the record's place), kept in
// memory, sorted once at the end so that the keys of one file come together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "outputs/healthfindings.h"

namespace dorantek::health {

// One file found by one record: 40 bytes, one per record that found a file.
struct SeenKey {
  static constexpr std::size_t kNameBytes = 12;  // a record's name field holds at most 12

  std::uint64_t inode = 0;
  std::int32_t area = 0;
  std::uint32_t position = 0;
  std::uint32_t directory = 0;  // the index of the directory it was found in
  std::uint16_t device = 0;     // an index into a list of devices
  std::uint8_t nameLength = 0;
  char name[kNameBytes] = {};

  void setName(std::string_view recordName);
  std::string_view nameText() const { return std::string_view(name, nameLength); }
};

static_assert(sizeof(SeenKey) == 40, "one key per file found stays small");

class SameFileCheck {
 public:
  // The keys of one directory's records, their devices indexing `devices`.
  void addKeys(const std::vector<SeenKey>& keys, const std::vector<std::uint64_t>& devices);
  // Every file named by more than one record, the records by area and
  // position, the files by their first record; `directoryPath` names a
  // directory by its index.
  std::vector<SameFile> find(const std::function<const std::string&(std::uint32_t)>& directoryPath);

 private:
  std::uint16_t deviceIndex(std::uint64_t device);

  std::vector<std::uint64_t> devices_;  // indexes name them in the keys
  // In blocks: a board's hundreds of thousands of keys grow without the copy
  // (and the twice the memory) of a vector's growth.
  std::deque<SeenKey> keys_;
};

}  // namespace dorantek::health
