/*
 * Finds host files that several records name, by sorting one key per record so that equal pairs of
 * inode and device lie side by side. addKeys() gathers the keys of many directories, and find()
 * sorts, groups and then drops them, so it belongs after the last addKeys().
 */
#include "outputs/health/samefiles.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace dorantek::health {

// A longer name is cut to 12 bytes. No terminator is stored; nameText() goes by the length.
void SeenKey::setName(std::string_view recordName) {
  nameLength = static_cast<std::uint8_t>(std::min(recordName.size(), kNameBytes));
  std::memcpy(name, recordName.data(), nameLength);
}

std::uint16_t SameFileCheck::deviceIndex(std::uint64_t device) {
  const auto at = std::find(devices_.begin(), devices_.end(), device);
  if (at != devices_.end()) return static_cast<std::uint16_t>(at - devices_.begin());
  devices_.push_back(device);
  return static_cast<std::uint16_t>(devices_.size() - 1);
}

void SameFileCheck::addKeys(const std::vector<SeenKey>& keys,
                            const std::vector<std::uint64_t>& devices) {
  std::vector<std::uint16_t> indexes;
  for (const std::uint64_t device : devices) indexes.push_back(deviceIndex(device));
  // Copied, because the device index changes from the caller's list to devices_. If devices_ holds
  // 80 and the caller's list is 70, 80, the indexes become 1 and 0.
  for (SeenKey key : keys) {
    key.device = indexes[key.device];
    keys_.push_back(key);
  }
}

std::vector<SameFile> SameFileCheck::find(
    const std::function<const std::string&(std::uint32_t)>& directoryPath) {
  // Area and position come last, which puts the records within one file's group in order.
  std::sort(keys_.begin(), keys_.end(), [](const SeenKey& a, const SeenKey& b) {
    return std::tie(a.inode, a.device, a.area, a.position) <
           std::tie(b.inode, b.device, b.area, b.position);
  });
  std::vector<SameFile> sameFiles;
  for (auto first = keys_.begin(); first != keys_.end();) {
    const auto end = std::find_if(first + 1, keys_.end(), [&](const SeenKey& key) {
      return key.inode != first->inode || key.device != first->device;
    });
    if (end - first > 1) {
      SameFile& same = sameFiles.emplace_back();
      for (auto key = first; key != end; ++key) {
        same.records.push_back(
            NamedRecord{RecordPlace{key->area, key->position, std::string(key->nameText())},
                        directoryPath(key->directory)});
      }
    }
    first = end;
  }
  keys_ = {};
  return sameFiles;
}

}  // namespace dorantek::health
