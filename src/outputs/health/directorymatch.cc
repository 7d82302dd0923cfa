/*
 * Reads a directory into a Listing, then marks its files by the names an area's records found
 * there. Names from records claim their files first; the wildcard patterns are tried only on files
 * still unnamed, so a pattern cannot overwrite a record's mark. Each note that meets a listed file
 * also yields a key for the same-file check.
 */
#include "outputs/health/directorymatch.h"

#include <algorithm>
#include <map>

#include "platform/dospath.h"

namespace dorantek::health {

namespace {

std::unique_ptr<Listing> readListing(FileSystem& fileSystem, const HostDirectory& directory) {
  auto listing = std::make_unique<Listing>();
  // A directory that can't be listed leaves `files` empty, so the caller sees the same as for an
  // empty one.
  if (auto files = fileSystem.listHostDirectory(directory)) listing->files = std::move(*files);
  const std::vector<ListedFile>& files = listing->files;
  const auto count = static_cast<std::uint32_t>(files.size());
  listing->byName.reserve(count);
  // The keys are views into the names held by `files`: from here on that vector must not grow,
  // shrink or have its names changed.
  for (std::uint32_t i = 0; i < count; ++i) listing->byName.emplace(files[i].name, i);
  // Names on disk that differ only in case: each joins the group of the first
  // name that folds as it does.
  std::unordered_map<std::string, std::uint32_t> headOf;
  std::vector<std::uint32_t> groupOf(count);
  bool anyGroup = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    groupOf[i] = i;
    const auto [head, isNew] = headOf.emplace(foldCase(files[i].name), i);
    if (!isNew) {
      groupOf[i] = head->second;
      anyGroup = true;
    }
  }
  if (anyGroup) {
    // Each name as spelled on disk.
    const auto spelling = [&](std::uint32_t i) -> const std::string& {
      return files[i].hostName.empty() ? files[i].name : files[i].hostName;
    };
    std::map<std::uint32_t, std::vector<std::string>> groups;
    // With "README", "a" and "readme" at 0, 1 and 2, `groupOf` is 0, 1, 0: only 2 is added here,
    // under head 0. A head points to itself like any lone name, so it joins its group below.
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
  const auto [begin, end] = listing->byName.equal_range(name);
  return std::any_of(begin, end, [&](const auto& file) { return how[file.second] != kUnnamed; });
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
    // A name found earlier but no longer listed is skipped and gives no key, so `seen` can be
    // shorter than `found`.
    const auto [begin, end] = listing.byName.equal_range(finds.nameOf(note));
    // A name seen as its bytes may read as the CP437 form of a name in UTF-8:
    // the look-up found the one of its very bytes first.
    if (begin == end) continue;
    const auto raw = std::find_if(begin, end, [&](const auto& candidate) {
      return files[candidate.second].hostName.empty();
    });
    const auto file = raw != end ? raw : begin;
    const std::uint32_t i = file->second;
    matched->how[i] = Matched::kByRecord;
    const FileIdentity& identity = files[i].identity;
    std::vector<std::uint64_t>& devices = matched->devices;
    // Keys hold a device's place in `devices` instead of its number: files on devices 7, 9, 7 give
    // `devices` 7, 9 and indexes 0, 1, 0.
    auto device = std::find(devices.begin(), devices.end(), identity.device);
    if (device == devices.end()) device = devices.insert(devices.end(), identity.device);
    SeenKey& seen = matched->seen.emplace_back(note.key);
    seen.inode = identity.inode;
    seen.device = static_cast<std::uint16_t>(device - devices.begin());
  }
  if (!finds.patterns.empty()) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (matched->how[i] == Matched::kUnnamed && matchesAny(finds.patterns, files[i].name)) {
        matched->how[i] = Matched::kByPattern;
      }
    }
  }
  return matched;
}

}  // namespace dorantek::health
