/*
 * Turns a directory stream into one block of names and answers look-ups by hashing the case-folded
 * name, so that names differing only in case share one chain. The constructor does the reading and
 * the chaining; the two sorted orders come later, each built by the first caller that asks. The
 * cache hands out indexes by shared pointer, so one it drops lives on for whoever still holds it.
 * Its helpers that take no lock change the shared name counts and rely on the caller holding the
 * mutex.
 */
#include "platform/posix/directoryindex.h"

#include <algorithm>
#include <cerrno>

#include "core/cp437.h"
#include "core/textutil.h"

namespace dorantek::posix_host {

DIR* openEntries(const std::string& path) {
  for (int attempt = 0;; ++attempt) {
    DIR* dir = ::opendir(path.c_str());
    if (dir != nullptr || !waitForDescriptors(errno, attempt)) return dir;
  }
}

int compareFolded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared unsigned: where char is signed, bytes from 0x80 up would otherwise sort before
    // ASCII.
    const auto x = static_cast<unsigned char>(foldCase(a[i]));
    const auto y = static_cast<unsigned char>(foldCase(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool startsWithFolded(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && equalsIgnoringCase(name.substr(0, prefix.size()), prefix);
}

DirectoryIndex::DirectoryIndex(DIR* dir) {
  ::rewinddir(dir);
  // readdir returns null both at the end and on failure; only errno, cleared first, tells them
  // apart for `complete_`.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (isHidden(name)) continue;
    const std::optional<std::string> form = utf8NameToCp437(name);
    const std::string_view seen = form ? std::string_view(*form) : name;
    // The offset is taken before the append: after "AB" at 0, the next name starts at 3, past the
    // 0 byte.
    entries_.push_back(
        {static_cast<std::uint64_t>(entry->d_ino), static_cast<std::uint32_t>(names_.size()),
         static_cast<std::uint32_t>(seen.size()), kNone, entry->d_type, form.has_value()});
    names_.append(seen).push_back('\0');
    if (form) {
      names_.append(name).push_back('\0');
      hasForms_ = true;
    }
  }
  complete_ = errno == 0;
  // A power of two, so that a mask can wrap the slots, and at least twice the entries, so that a
  // probe meets an empty slot: 20 entries give 64.
  std::size_t slots = 16;
  while (slots < entries_.size() * 2) slots *= 2;
  table_.assign(slots, kNone);
  for (std::uint32_t i = 0; i < entries_.size(); ++i) insert(i);
}

bool DirectoryIndex::complete() const { return complete_; }

std::size_t DirectoryIndex::size() const { return entries_.size(); }

bool DirectoryIndex::contains(std::string_view name) const {
  if (hasForms_ && std::any_of(name.begin(), name.end(),
                               [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return true;
  }
  for (std::uint32_t i = groupOf(name); i != kNone; i = entries_[i].next) {
    if (nameOf(i) == name) return true;
  }
  return false;
}

std::string_view DirectoryIndex::nameOf(std::uint32_t i) const {
  return std::string_view(names_.data() + entries_[i].offset, entries_[i].length);
}

std::string_view DirectoryIndex::diskNameOf(std::uint32_t i) const {
  if (!entries_[i].converted) return nameOf(i);
  // Skips the form and its 0 byte, then runs to the next 0: a 3-byte form at offset 10 puts the
  // disk name at 14.
  return std::string_view(names_.data() + entries_[i].offset + entries_[i].length + 1);
}

bool DirectoryIndex::inByteOrder(std::uint32_t a, std::uint32_t b) const {
  const int order = nameOf(a).compare(nameOf(b));
  return order != 0 ? order < 0 : !entries_[a].converted && entries_[b].converted;
}

std::size_t DirectoryIndex::foldedHash(std::string_view name) {
  std::uint64_t h = kFnvOffsetBasis;
  for (const char c : name) h = fnv1aAdd(h, static_cast<unsigned char>(foldCase(c)));
  return static_cast<std::size_t>(h ^ (h >> 29));
}

std::size_t DirectoryIndex::slotOf(std::string_view name) const {
  const std::size_t mask = table_.size() - 1;
  std::size_t slot = foldedHash(name) & mask;
  while (table_[slot] != kNone && !equalsIgnoringCase(nameOf(table_[slot]), name)) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

std::uint32_t DirectoryIndex::groupOf(std::string_view name) const {
  // A default-constructed index has no table, and slotOf would probe out of bounds.
  return table_.empty() ? kNone : table_[slotOf(name)];
}

void DirectoryIndex::insert(std::uint32_t i) {
  const std::size_t slot = slotOf(nameOf(i));
  // Walking the links themselves spares a special case for the head: "Ab" put into "AB", "ab"
  // stops at the link leading to "ab" and goes between them.
  std::uint32_t* link = &table_[slot];
  while (*link != kNone && inByteOrder(*link, i)) link = &entries_[*link].next;
  entries_[i].next = *link;
  *link = i;
}

const std::vector<std::uint32_t>& DirectoryIndex::byteOrder() const {
  std::call_once(byteOrderSorted_, [this] {
    sorted_ = allEntries();
    std::sort(sorted_.begin(), sorted_.end(),
              [this](std::uint32_t a, std::uint32_t b) { return inByteOrder(a, b); });
  });
  return sorted_;
}

const std::vector<std::uint32_t>& DirectoryIndex::foldedOrder() const {
  std::call_once(foldedOrderSorted_, [this] {
    folded_ = allEntries();
    // Names that fold alike compare equal here and may land in either order, so forEachMatch sorts
    // its matches again.
    std::sort(folded_.begin(), folded_.end(), [this](std::uint32_t a, std::uint32_t b) {
      return compareFolded(nameOf(a), nameOf(b)) < 0;
    });
  });
  return folded_;
}

std::vector<std::uint32_t> DirectoryIndex::allEntries() const {
  std::vector<std::uint32_t> all(entries_.size());
  for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

void IndexCache::keepRecent() {
  const std::lock_guard<std::mutex> lock(mutex_);
  keepRecent_ = true;
}

std::shared_ptr<const DirectoryIndex> IndexCache::readBefore(const struct stat& status) {
  const Key key{status.st_dev, status.st_ino};
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = kept_.find(key);
  if (it != kept_.end() && it->second.index && sameDirectory(it->second.status, status)) {
    return it->second.index;
  }
  for (auto recent = recent_.rbegin(); recent != recent_.rend(); ++recent) {
    if (recent->key == key) {
      // rememberRecent leaves one entry per directory, so the first match settles it.
      return sameDirectory(recent->status, status) ? recent->index : nullptr;
    }
  }
  return nullptr;
}

void IndexCache::rememberRecent(const Key& key, const struct stat& status,
                                std::shared_ptr<const DirectoryIndex> index) {
  std::erase_if(recent_, [&](const Recent& recent) {
    if (recent.key != key) return false;
    recentNames_ -= recent.index->size();
    return true;
  });
  // Counted before the move below empties `index`.
  recentNames_ += index->size();
  recent_.push_back(Recent{key, status, std::move(index)});
  // The newest entry stays even when it alone exceeds the name limit.
  while (recent_.size() > kMaxRecent || (recentNames_ > kMaxRecentNames && recent_.size() > 1)) {
    recentNames_ -= recent_.front().index->size();
    recent_.pop_front();
  }
}

// The map entry and its status stay, so the next complete read of the unchanged, settled directory
// is kept at once.
void IndexCache::forgetIndex(Kept& kept) {
  if (kept.index) names_ -= kept.index->size();
  kept.index.reset();
}

void IndexCache::dropUnkept() {
  std::erase_if(kept_, [](const auto& entry) { return !entry.second.index; });
}

bool IndexCache::evictOtherThan(const Key& key) {
  Kept* oldest = nullptr;
  for (auto& [k, kept] : kept_) {
    if (k != key && kept.index && (oldest == nullptr || kept.used < oldest->used)) {
      oldest = &kept;
    }
  }
  // Tells indexOf to stop evicting though the count may still be over its limit.
  if (oldest == nullptr) return false;
  forgetIndex(*oldest);
  return true;
}

}  // namespace dorantek::posix_host
