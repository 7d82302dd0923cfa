#include "outputs/health/directorymatch.h"

#include <algorithm>
#include <map>

#include "core/textutil.h"
#include "platform/dospath.h"

namespace dorantek::health {

namespace {

std::unique_ptr<Listing> readListing(FileSystem& fileSystem, const HostDirectory& directory) {
  auto listing = std::make_unique<Listing>();
  if (auto files = fileSystem.listHostDirectory(directory)) listing->files = std::move(*files);
  const std::vector<ListedFile>& files = listing->files;
  const auto count = static_cast<std::uint32_t>(files.size());
  listing->hashes.resize(count);
  listing->byName.reset(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    listing->hashes[i] = fnv1a(files[i].name);
    listing->byName.insert(i, listing->hashes[i]);
  }
  // Names on disk that differ only in case.
  IndexTable foldedTable;
  foldedTable.reset(count);
  std::vector<std::string> folded(count);
  std::vector<std::uint32_t> groupOf(count);
  bool anyGroup = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    groupOf[i] = i;
    // A name that no record can name is never the one of several a record finds.
    if (files[i].unspellable) continue;
    folded[i] = foldCase(files[i].name);
    const std::uint64_t hash = fnv1a(folded[i]);
    if (foldedTable.find(hash, [&](std::uint32_t j) {
          if (folded[j] != folded[i]) return false;
          groupOf[i] = j;
          return true;
        })) {
      anyGroup = true;
    } else {
      foldedTable.insert(i, hash);
    }
  }
  if (anyGroup) {
    // Each name as spelled on disk.
    const auto spelling = [&](std::uint32_t i) -> const std::string& {
      return files[i].hostName.empty() ? files[i].name : files[i].hostName;
    };
    std::map<std::uint32_t, std::vector<std::string>> groups;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (groupOf[i] != i) groups[groupOf[i]].push_back(spelling(i));
    }
    for (auto& [head, names] : groups) {
      names.push_back(spelling(head));
      std::sort(names.begin(), names.end());
      listing->caseVariants.push_back(std::move(names));
    }
  }
  return listing;
}

}  // namespace

bool matchesAny(const std::vector<std::string>& patterns, std::string_view name) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return wildcardMatch(pattern, name); });
}

bool Matched::named(std::string_view name) const {
  const std::vector<ListedFile>& files = listing->files;
  return listing->byName.find(
      fnv1a(name), [&](std::uint32_t at) { return files[at].name == name && how[at] != kUnnamed; });
}

std::unique_ptr<Matched> matchDirectory(FileSystem& fileSystem, const HostDirectory& directory,
                                        const DirectoryFinds& finds) {
  auto matched = std::make_unique<Matched>();
  matched->listing = readListing(fileSystem, directory);
  const Listing& listing = *matched->listing;
  const std::vector<ListedFile>& files = listing.files;
  matched->how.assign(files.size(), Matched::kUnnamed);
  matched->seen.reserve(finds.found.size());
  for (const FoundNote& note : finds.found) {
    const std::string_view name = finds.nameOf(note);
    listing.byName.find(fnv1a(name), [&](std::uint32_t i) {
      // A name that no record can name may read as one a record found elsewhere.
      if (files[i].name != name || files[i].unspellable) return false;
      matched->how[i] = Matched::kByRecord;
      const FileIdentity& identity = files[i].identity;
      std::vector<std::uint64_t>& devices = matched->devices;
      auto device = std::find(devices.begin(), devices.end(), identity.device);
      if (device == devices.end()) device = devices.insert(devices.end(), identity.device);
      SeenKey seen;
      seen.inode = identity.inode;
      seen.note = note.note;
      seen.device = static_cast<std::uint16_t>(device - devices.begin());
      seen.area = static_cast<std::uint8_t>(finds.area);
      matched->seen.push_back(seen);
      return true;  // names on disk are distinct
    });
  }
  std::sort(matched->seen.begin(), matched->seen.end(), SeenBefore{});
  if (!finds.patterns.empty()) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (matched->how[i] == Matched::kUnnamed && !files[i].unspellable &&
          matchesAny(finds.patterns, files[i].name)) {
        matched->how[i] = Matched::kByPattern;
      }
    }
  }
  return matched;
}

}  // namespace dorantek::health
