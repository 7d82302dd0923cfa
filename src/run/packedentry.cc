/*
 * Packs an entry as a fixed head followed by its texts, with no separators between them, so the
 * lengths in the head are what tells one text from the next. packedSize, packEntry and unpackEntry
 * must agree on which texts are there and in what order. PackedEntries lines such entries up in
 * one buffer and keeps their end offsets.
 */
#include "run/packedentry.h"

#include <cstring>
#include <type_traits>

namespace dorantek {

namespace {

// The fixed part of a packed entry; its texts follow it: the record's file name
// and description, then the name found on disk and the host's own spelling of it.
struct PackedHead {
  std::uint64_t size = 0;  // of the file found
  std::int32_t area = 0;
  std::uint32_t position = 0;
  DosStamp stamp = 0;  // of the file found
  std::uint32_t fileNameSize = 0;
  std::uint32_t descriptionSize = 0;
  std::uint32_t foundNameSize = 0;
  std::uint32_t hostNameSize = 0;
  std::uint8_t flags = 0;
};
// The head is copied in and out as raw bytes, which the language allows just for such types.
static_assert(std::is_trivially_copyable_v<PackedHead>);

constexpr std::uint8_t kFound = 1;
constexpr std::uint8_t kBeingWritten = 2;

char* copyText(char* out, const std::string& text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

std::size_t packedSize(const Entry& entry) {
  return sizeof(PackedHead) + entry.record.fileName.size() + entry.record.description.size() +
         (entry.found ? entry.found->name.size() + entry.found->hostName.size() : 0);
}

void packEntry(char* out, const Entry& entry) {
  PackedHead head;
  head.area = entry.area;
  head.position = entry.position;
  head.fileNameSize = static_cast<std::uint32_t>(entry.record.fileName.size());
  head.descriptionSize = static_cast<std::uint32_t>(entry.record.description.size());
  if (entry.found) {
    head.size = entry.found->size;
    head.stamp = entry.found->stamp;
    head.foundNameSize = static_cast<std::uint32_t>(entry.found->name.size());
    head.hostNameSize = static_cast<std::uint32_t>(entry.found->hostName.size());
    head.flags = kFound;
    if (entry.found->beingWritten) head.flags |= kBeingWritten;
  }
  // Copied rather than written through a PackedHead pointer, since texts of any length before it
  // may leave this place unaligned.
  std::memcpy(out, &head, sizeof head);
  out = copyText(out + sizeof head, entry.record.fileName);
  out = copyText(out, entry.record.description);
  if (entry.found) copyText(copyText(out, entry.found->name), entry.found->hostName);
}

// The lengths are taken from the head as they stand, so `bytes` must start at a packed entry and
// hold it whole.
std::size_t unpackEntry(std::string_view bytes, const EntryClass& decided, Entry& entry) {
  PackedHead head;
  std::memcpy(&head, bytes.data(), sizeof head);
  const char* at = bytes.data() + sizeof head;
  entry.area = head.area;
  entry.position = head.position;
  entry.record.fileName.assign(at, head.fileNameSize);
  at += head.fileNameSize;
  entry.record.description.assign(at, head.descriptionSize);
  at += head.descriptionSize;
  entry.kind = decided.kind;
  entry.kb = decided.kb;
  entry.isNew = decided.isNew;
  if ((head.flags & kFound) != 0) {
    if (!entry.found) entry.found.emplace();
    entry.found->name.assign(at, head.foundNameSize);
    entry.found->size = head.size;
    entry.found->stamp = head.stamp;
    entry.found->beingWritten = (head.flags & kBeingWritten) != 0;
    at += head.foundNameSize;
    entry.found->hostName.assign(at, head.hostNameSize);
    at += head.hostNameSize;
  } else {
    // A reused entry may still carry the file of the one unpacked before.
    entry.found.reset();
  }
  return static_cast<std::size_t>(at - bytes.data());
}

// Needed before add once takeBytes has swapped the buffer: add appends at the buffer's current
// end, which would then no longer match ends_.
void PackedEntries::restart(std::uint64_t serial) {
  bytes_.clear();
  ends_.clear();
  serial_ = serial;
}

void PackedEntries::add(const Entry& entry) {
  const std::size_t at = bytes_.size();
  bytes_.resize(at + packedSize(entry));
  packEntry(bytes_.data() + at, entry);
  // Entries of 90 and 110 bytes give ends 90 and 200, so the second starts at offset 90. A block
  // must stay within what 32 bits can count.
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
}

}  // namespace dorantek
