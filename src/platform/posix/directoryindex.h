// The names of one directory, read once and searched without regard to case; the
// indexes kept from one area section to the next; those of one section.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dospath.h"
#include "platform/posix/files.h"
#include "platform/posix/resolution.h"
#include "platform/sectionslots.h"

namespace dorantek::posix_host {

// Opens the directory at `path` for reading its entries. Another thread may
// give its descriptors back soon, so a lack of them is waited out for a moment.
// Returns null with errno set when it cannot.
DIR* openEntries(const std::string& path);

// Byte order of two names with ASCII letters folded to lower case.
int compareFolded(std::string_view a, std::string_view b);

bool startsWithFolded(std::string_view name, std::string_view prefix);

// The non-hidden names of one directory, read once, searchable without regard
// to case and, for patterns, in byte order. A name spelled in UTF-8 whose
// characters all have a CP437 form is searched as that CP437 name (its form);
// every other name as its bytes. The names lie in one block, each followed by a
// 0 byte, and a converted name's form by the name itself; a hash table over the
// folded forms finds the names that fold alike, chained in byte order. A
// pattern with a literal start looks only at the names that start so, found by
// a binary search in the names' folded order.
// Once built, an index is only read: any number of threads may search it at once.
class DirectoryIndex {
 public:
  // An index of no names that is not complete.
  DirectoryIndex() = default;

  // Reads the names of the open directory `dir` from its start; leaves it open.
  explicit DirectoryIndex(DIR* dir);

  DirectoryIndex(const DirectoryIndex&) = delete;
  DirectoryIndex& operator=(const DirectoryIndex&) = delete;

  // False when the directory could not be read to its end: the index then lacks
  // names that are there.
  bool complete() const;
  std::size_t size() const;

  // Calls `visit(form, name)` with each name that `name` matches (case-blind,
  // wildcards allowed), in byte order of their forms, until it returns true;
  // `form` is the CP437 name it is seen as, `name` its spelling on disk, which
  // ends in a 0 byte just past its view. Of the names `name` matches without
  // wildcards, a converted name whose form is exactly `name` comes first and
  // the other converted names last.
  template <typename Visit>
  void forEachMatch(std::string_view name, Visit visit) const {
    if (!hasWildcards(name)) {
      const std::uint32_t group = groupOf(name);
      if (!hasForms_) {
        for (std::uint32_t i = group; i != kNone; i = entries_[i].next) {
          if (visit(nameOf(i), nameOf(i))) return;
        }
        return;
      }
      const auto pass = [&](auto takes) {
        for (std::uint32_t i = group; i != kNone; i = entries_[i].next) {
          if (takes(i) && visit(nameOf(i), diskNameOf(i))) return true;
        }
        return false;
      };
      if (pass([&](std::uint32_t i) { return entries_[i].converted && nameOf(i) == name; })) return;
      if (pass([&](std::uint32_t i) { return !entries_[i].converted; })) return;
      pass([&](std::uint32_t i) { return entries_[i].converted && nameOf(i) != name; });
      return;
    }
    const std::string_view prefix = name.substr(0, name.find_first_of("?*"));
    if (prefix.empty()) {
      for (const std::uint32_t i : byteOrder()) {
        if (wildcardMatch(name, nameOf(i)) && visit(nameOf(i), diskNameOf(i))) return;
      }
      return;
    }
    const std::vector<std::uint32_t>& folded = foldedOrder();
    auto it = std::lower_bound(folded.begin(), folded.end(), prefix,
                               [this](std::uint32_t i, std::string_view key) {
                                 return compareFolded(nameOf(i), key) < 0;
                               });
    std::vector<std::uint32_t> matches;
    for (; it != folded.end() && startsWithFolded(nameOf(*it), prefix); ++it) {
      if (wildcardMatch(name, nameOf(*it))) matches.push_back(*it);
    }
    std::sort(matches.begin(), matches.end(),
              [this](std::uint32_t a, std::uint32_t b) { return inByteOrder(a, b); });
    for (const std::uint32_t i : matches) {
      if (visit(nameOf(i), diskNameOf(i))) return;
    }
  }

  // Calls `visit(name, inode, type)` for each name as spelled on disk, in the
  // order read; the inode and type are the directory entry's (DT_REG, DT_LNK,
  // DT_UNKNOWN, ...).
  template <typename Visit>
  void forEachEntry(Visit visit) const {
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
      visit(diskNameOf(i), entries_[i].inode, entries_[i].type);
    }
  }

  // True when a name on disk may be spelled exactly `name`: surely when one is,
  // and also for any name with a byte above 0x7F in a directory of converted
  // names, which are not searched by their spelling.
  bool contains(std::string_view name) const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct Entry {
    std::uint64_t inode;
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t next;  // the next name that folds alike, in byte order
    unsigned char type;
    bool converted;  // the name is spelled in UTF-8; its form is held first
  };
  static_assert(sizeof(Entry) == 24);

  // The name as it is seen: the form of a converted name.
  std::string_view nameOf(std::uint32_t i) const;
  // The name as spelled on disk.
  std::string_view diskNameOf(std::uint32_t i) const;
  // Byte order of the forms; a name seen as its bytes before a converted name
  // of the same form.
  bool inByteOrder(std::uint32_t a, std::uint32_t b) const;

  static std::size_t foldedHash(std::string_view name);

  // The slot of the group that `name` folds into, or the empty slot where it
  // would go.
  std::size_t slotOf(std::string_view name) const;

  // The first name in byte order of the group `name` folds into, or kNone.
  std::uint32_t groupOf(std::string_view name) const;

  void insert(std::uint32_t i);

  // Both orders are sorted at the first pattern that needs them.
  const std::vector<std::uint32_t>& byteOrder() const;
  const std::vector<std::uint32_t>& foldedOrder() const;
  std::vector<std::uint32_t> allEntries() const;

  std::string names_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> table_;  // group heads by folded hash
  bool complete_ = false;
  bool hasForms_ = false;  // some name is converted
  mutable std::once_flag byteOrderSorted_;
  mutable std::vector<std::uint32_t> sorted_;  // byte order
  mutable std::once_flag foldedOrderSorted_;
  mutable std::vector<std::uint32_t> folded_;  // folded byte order
};

// The indexes of directories that several area sections search (areas that share
// one directory), kept from one section to the next while the directory is
// unchanged and settled. A directory's index is kept once a second section reads
// it: a board whose areas each have their own directory keeps none. The kept
// names are bounded; the index used last is always kept.
class IndexCache {
 public:
  // From now on the recent reads are kept, for readBefore.
  void keepRecent();

  // An index that a look-up read of the directory whose status `status` was
  // taken just before, while the directory has not changed since; or null.
  // The recent reads are kept for this once keepRecent() is said, a bounded
  // number of them.
  std::shared_ptr<const DirectoryIndex> readBefore(const struct stat& status);

  // The index of the directory whose status `status` was taken just before: a
  // kept one when the directory has not changed since it was read, otherwise
  // the one `read()` gives now.
  template <typename Read>
  std::shared_ptr<const DirectoryIndex> indexOf(const struct stat& status, Read read) {
    const Key key{status.st_dev, status.st_ino};
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto it = kept_.find(key);
      if (it != kept_.end() && it->second.index && sameDirectory(it->second.status, status)) {
        it->second.used = ++clock_;
        return it->second.index;
      }
    }
    std::shared_ptr<const DirectoryIndex> index = read();
    if (!index->complete() || !settled(status)) return index;

    const std::lock_guard<std::mutex> lock(mutex_);
    if (keepRecent_) rememberRecent(key, status, index);
    if (kept_.size() >= kMaxDirectories) dropUnkept();
    auto [it, added] = kept_.try_emplace(key);
    Kept& kept = it->second;
    if (added || !sameDirectory(kept.status, status)) {
      forgetIndex(kept);
      kept.status = status;
      return index;  // the first section to read it
    }
    if (!kept.index) {
      kept.index = index;
      kept.used = ++clock_;
      names_ += index->size();
      while (names_ > kMaxNames && evictOtherThan(key)) {
      }
    }
    return index;
  }

 private:
  using Key = std::pair<dev_t, ino_t>;
  struct Kept {
    struct stat status {};
    std::shared_ptr<const DirectoryIndex> index;  // null: read by one section so far
    std::uint64_t used = 0;
  };
  static constexpr std::size_t kMaxNames = std::size_t{1} << 17;
  static constexpr std::size_t kMaxDirectories = 4096;

  // The recent indexes, kept for an inventory of the same directories.
  struct Recent {
    Key key;
    struct stat status {};
    std::shared_ptr<const DirectoryIndex> index;
  };
  static constexpr std::size_t kMaxRecent = 32;
  static constexpr std::size_t kMaxRecentNames = std::size_t{1} << 17;

  void rememberRecent(const Key& key, const struct stat& status,
                      std::shared_ptr<const DirectoryIndex> index);

  void forgetIndex(Kept& kept);
  void dropUnkept();
  // Drops the least recently used index other than `key`'s; false when none.
  bool evictOtherThan(const Key& key);

  std::mutex mutex_;
  std::map<Key, Kept> kept_;     // guarded by mutex_
  bool keepRecent_ = false;      // guarded by mutex_
  std::deque<Recent> recent_;    // guarded by mutex_: the last read first
  std::size_t recentNames_ = 0;  // guarded by mutex_
  std::size_t names_ = 0;        // guarded by mutex_: in the kept indexes
  std::uint64_t clock_ = 0;      // guarded by mutex_
};

// One index per directory for the finders of one area section.
struct SectionIndex {
  std::once_flag read;
  std::shared_ptr<const DirectoryIndex> index;  // set once `read` has run
};
// Keyed by the directory's device and file number, which the finder has from
// the directory it opened, so that two spellings of one directory share an
// index. The Windows host keys its slots by the DOS directory and resolves the
// folder in the slot's first reader.
using SectionIndexes = SectionSlots<std::pair<dev_t, ino_t>, SectionIndex>;

}  // namespace dorantek::posix_host
