// Reading one directory and matching it with the names an area's records found
// there: which files a record or a wildcard name named, the keys of the files
// found for the same-file check, and the names that differ only in case. Runs
// on a helper thread once the area has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unordered_map>

#include "outputs/health/samefiles.h"
#include "platform/platform.h"

namespace dorantek::health {

// One record that found a file: where the file's name on disk lies in the
// finds' names, and the record's key for the same-file check, but for the
// file's identity, which the match fills in.
struct FoundNote {
  std::uint32_t nameAt = 0;
  std::uint32_t nameLength = 0;
  SeenKey key;
};

// What one area's records found in one directory.
struct DirectoryFinds {
  int area = 0;
  std::string names;                  // the names on disk of `found`, one after another
  std::vector<FoundNote> found;       // in record order
  std::vector<std::string> patterns;  // the wildcard names that found a file
  std::string_view nameOf(const FoundNote& note) const {
    return std::string_view(names).substr(note.nameAt, note.nameLength);
  }
};

// What one read of a directory holds: its files, their names, and the names
// that differ only in case.
struct Listing {
  std::vector<ListedFile> files;
  // Indexes into `files` by name; a name seen as its bytes may read as the
  // CP437 form of another name on disk, so a name may stand more than once.
  std::unordered_multimap<std::string_view, std::uint32_t> byName;
  std::vector<std::vector<std::string>> caseVariants;  // each group in byte order
};

// The directory matched with what the records found.
struct Matched {
  enum How : std::uint8_t { kUnnamed, kByRecord, kByPattern };
  std::unique_ptr<Listing> listing;
  std::vector<How> how;                // of each listed file
  std::vector<SeenKey> seen;           // `device` indexes `devices`
  std::vector<std::uint64_t> devices;  // as met

  // Whether a record or a pattern named a file of this name.
  bool named(std::string_view name) const;
};

std::unique_ptr<Matched> matchDirectory(FileSystem& fileSystem, const HostDirectory& directory,
                                        const DirectoryFinds& finds);

// Whether `name` matches one of the wildcard `patterns`.
bool matchesAny(const std::vector<std::string>& patterns, std::string_view name);

}  // namespace dorantek::health
