#include "run/threadedsinks.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/platform.h"

namespace dorantek {

namespace {

// A batch is handed on when it holds this many events or this many bytes (list
// pieces and packed entries, about 110 bytes an entry); the ring bounds what the
// groups may lag behind the writer.
constexpr std::size_t kBatchEvents = 2048;
constexpr std::size_t kBatchBytes = 128 * 1024;
constexpr std::size_t kRingBatches = 16;
// A piece of a list this large is kept whole rather than copied.
constexpr std::size_t kKeptPieceAt = 16 * 1024;
// A group that has caught up is woken again once this many batches are out for
// it (fewer than the ring holds), so that a fast group is not woken for every
// batch; the run's beginning and end wake every group that waits.
constexpr std::size_t kWakeBatches = 4;
static_assert(kWakeBatches < kRingBatches);

// The fixed part of a packed entry; its texts follow it: the record's file name
// and description, then the name found on disk.
struct PackedEntry {
  std::uint64_t kb = 0;
  std::uint64_t size = 0;  // of the file found
  std::int32_t area = 0;
  std::uint32_t position = 0;
  DosStamp stamp = 0;  // of the file found
  std::uint32_t fileNameSize = 0;
  std::uint32_t descriptionSize = 0;
  std::uint32_t foundNameSize = 0;
  EntryKind kind = EntryKind::kBlank;
  std::uint8_t flags = 0;
};
static_assert(std::is_trivially_copyable_v<PackedEntry>);

constexpr std::uint8_t kIsNew = 1;
constexpr std::uint8_t kFound = 2;
constexpr std::uint8_t kBeingWritten = 4;

// The bytes `entry` takes packed.
std::size_t packedSize(const Entry& entry) {
  return sizeof(PackedEntry) + entry.record.fileName.size() + entry.record.description.size() +
         (entry.found ? entry.found->name.size() : 0);
}

char* copyText(char* out, const std::string& text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Packs `entry` into `out`, which has room for packedSize(entry) bytes.
void packEntry(char* out, const Entry& entry) {
  PackedEntry packed;
  packed.kb = entry.kb;
  packed.area = entry.area;
  packed.position = entry.position;
  packed.fileNameSize = static_cast<std::uint32_t>(entry.record.fileName.size());
  packed.descriptionSize = static_cast<std::uint32_t>(entry.record.description.size());
  packed.kind = entry.kind;
  packed.flags = entry.isNew ? kIsNew : 0;
  if (entry.found) {
    packed.size = entry.found->size;
    packed.stamp = entry.found->stamp;
    packed.foundNameSize = static_cast<std::uint32_t>(entry.found->name.size());
    packed.flags |= kFound;
    if (entry.found->beingWritten) packed.flags |= kBeingWritten;
  }
  std::memcpy(out, &packed, sizeof packed);
  out = copyText(out + sizeof packed, entry.record.fileName);
  out = copyText(out, entry.record.description);
  if (entry.found) copyText(out, entry.found->name);
}

// Unpacks an entry packed by packEntry into `entry`, reusing its storage.
void unpackEntry(std::string_view bytes, Entry& entry) {
  PackedEntry packed;
  std::memcpy(&packed, bytes.data(), sizeof packed);
  const char* at = bytes.data() + sizeof packed;
  entry.area = packed.area;
  entry.position = packed.position;
  entry.record.fileName.assign(at, packed.fileNameSize);
  at += packed.fileNameSize;
  entry.record.description.assign(at, packed.descriptionSize);
  at += packed.descriptionSize;
  entry.kind = packed.kind;
  entry.kb = packed.kb;
  entry.isNew = (packed.flags & kIsNew) != 0;
  if ((packed.flags & kFound) != 0) {
    if (!entry.found) entry.found.emplace();
    entry.found->name.assign(at, packed.foundNameSize);
    entry.found->size = packed.size;
    entry.found->stamp = packed.stamp;
    entry.found->beingWritten = (packed.flags & kBeingWritten) != 0;
  } else {
    entry.found.reset();
  }
}

}  // namespace

char* ThreadedSinks::Bytes::extend(std::size_t count) {
  if (capacity_ - size_ < count) {
    const std::size_t capacity = std::max(size_ + count, kBatchBytes + kBatchBytes / 2);
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }
  char* const at = data_.get() + size_;
  size_ += count;
  return at;
}

ThreadedSinks::ThreadedSinks() : ring_(kRingBatches) {}

ThreadedSinks::~ThreadedSinks() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  for (auto& group : groups_) group->batchReady.notify_one();
  for (auto& group : groups_) {
    if (group->thread.joinable()) group->thread.join();
  }
}

void ThreadedSinks::addGroup(std::vector<RunSink*> sinks, RunEndsOn runEndsOn) {
  auto group = std::make_unique<Group>();
  group->sinks = std::move(sinks);
  group->runEndsOn = runEndsOn;
  group->unpacked.record.description.reserve(kMaxDescriptionSize);
  Group& added = *group;
  groups_.push_back(std::move(group));
  waking_.reserve(groups_.size());
  try {
    added.thread = std::thread([this, &added] { serve(added); });
    added.onThread = true;
    ++threaded_;
  } catch (const std::system_error&) {
    // Told by the writer as each batch is handed on.
  }
}

bool ThreadedSinks::wantsListBytes() const {
  for (const auto& group : groups_) {
    for (const RunSink* sink : group->sinks) {
      if (sink->wantsListBytes()) return true;
    }
  }
  return false;
}

ThreadedSinks::Batch& ThreadedSinks::filling() {
  Batch& batch = slotOf(published_);
  if (!filling_) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (batch.readers != 0) {
      writerWaiting_ = true;
      batchFree_.wait(lock);
    }
    writerWaiting_ = false;
    lock.unlock();
    batch.events.clear();
    batch.bytes.clear();
    batch.areaCount = 0;
    batch.pieceCount = 0;
    batch.pieceBytes = 0;
    filling_ = true;
  }
  // Only the writer touches the batch it fills.
  return batch;
}

ThreadedSinks::Event& ThreadedSinks::add(EventKind kind) {
  Event& event = filling().events.emplace_back();
  event.kind = kind;
  return event;
}

AreaInfo& ThreadedSinks::addArea(EventKind kind) {
  Batch& batch = filling();
  Event& event = batch.events.emplace_back();
  event.kind = kind;
  event.at = static_cast<std::uint32_t>(batch.areaCount);
  if (batch.areas.size() == batch.areaCount) {
    batch.areas.emplace_back();
    batch.tallies.emplace_back();
  }
  return batch.areas[batch.areaCount++];
}

void ThreadedSinks::publishWhenFull() {
  const Batch& batch = slotOf(published_);
  if (batch.events.size() >= kBatchEvents || batch.bytes.size() + batch.pieceBytes >= kBatchBytes) {
    publish();
  }
}

void ThreadedSinks::publish(bool wakeAll) {
  if (!filling_) {
    if (wakeAll) wakeWaiting(true);
    return;
  }
  filling_ = false;
  Batch& batch = slotOf(published_);
  for (auto& group : groups_) {
    if (group->onThread) continue;
    for (const Event& event : batch.events) tell(*group, batch, event);
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    batch.readers = threaded_;
    ++published_;
  }
  wakeWaiting(wakeAll);
}

void ThreadedSinks::wakeWaiting(bool all) {
  // Only the groups that wait are woken; the others find the batches out when
  // they are done with the one they have.
  std::vector<Group*>& waking = waking_;
  waking.clear();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto& group : groups_) {
      if (!group->waiting || group->next == published_) continue;
      if (!all && published_ < group->wakeAt) continue;
      group->waiting = false;
      waking.push_back(group.get());
    }
  }
  for (Group* group : waking) group->batchReady.notify_one();
}

void ThreadedSinks::waitForGroups() {
  publish(true);
  std::unique_lock<std::mutex> lock(mutex_);
  const auto caughtUp = [&] {
    for (const auto& group : groups_) {
      if (group->onThread && group->next != published_) return false;
    }
    return true;
  };
  while (!caughtUp()) {
    writerWaiting_ = true;
    batchFree_.wait(lock);
  }
  writerWaiting_ = false;
}

void ThreadedSinks::tell(Group& group, const Batch& batch, const Event& event) {
  if (group.failure) return;
  try {
    if (event.kind == EventKind::kEntry) {
      unpackEntry(batch.bytes.view(event.at, event.size), group.unpacked);
    }
    for (RunSink* sink : group.sinks) {
      switch (event.kind) {
        case EventKind::kListWritten:
          sink->listWritten(event.list, batch.bytes.view(event.at, event.size));
          break;
        case EventKind::kListPieceKept:
          sink->listWritten(event.list, batch.pieces[event.at]);
          break;
        case EventKind::kAreaLeftOut: {
          const AreaInfo& area = batch.areas[event.at];
          sink->areaLeftOut(area.number, area.record);
          break;
        }
        case EventKind::kAreaBegins:
          sink->areaBegins(batch.areas[event.at]);
          break;
        case EventKind::kEntry:
          sink->entry(group.unpacked);
          break;
        case EventKind::kAreaEnds:
          sink->areaEnds(batch.areas[event.at], batch.tallies[event.at]);
          break;
        case EventKind::kRunEnds:
          if (group.runEndsOn == RunEndsOn::kOwnThread) sink->runEnds(batch.end);
          break;
      }
    }
  } catch (...) {
    group.failure = std::current_exception();
  }
}

void ThreadedSinks::serve(Group& group) {
  prepareHelperThread();
  for (;;) {
    std::size_t sequence = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stopping_ && group.next == published_) {
        group.waiting = true;
        group.wakeAt = group.next + kWakeBatches;
        group.batchReady.wait(lock);
      }
      group.waiting = false;
      if (stopping_) return;
      sequence = group.next;
    }
    // The batch is only read until this group lets it go.
    const Batch& batch = slotOf(sequence);
    bool last = false;
    for (const Event& event : batch.events) {
      tell(group, batch, event);
      last = event.kind == EventKind::kRunEnds;
    }
    bool wake = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++group.next;
      // The writer waits for a free batch, or for every group to catch up.
      const bool freed = --slotOf(sequence).readers == 0;
      if (writerWaiting_ && (freed || group.next == published_)) {
        writerWaiting_ = false;
        wake = true;
      }
    }
    if (wake) batchFree_.notify_one();
    if (last) return;
  }
}

void ThreadedSinks::runBegins(const RunStart& start) {
  // The pieces of the lists written so far are told first.
  waitForGroups();
  for (auto& group : groups_) {
    for (RunSink* sink : group->sinks) sink->runBegins(start);
  }
}

void ThreadedSinks::listWritten(ClassicList list, std::string_view bytes) {
  Event& event = add(EventKind::kListWritten);
  event.list = list;
  Bytes& out = slotOf(published_).bytes;
  event.at = static_cast<std::uint32_t>(out.size());
  event.size = static_cast<std::uint32_t>(bytes.size());
  if (!bytes.empty()) std::memcpy(out.extend(bytes.size()), bytes.data(), bytes.size());
  publishWhenFull();
}

void ThreadedSinks::listWrittenToKeep(ClassicList list, std::string& bytes) {
  if (bytes.size() < kKeptPieceAt) {
    listWritten(list, bytes);
    return;
  }
  Event& event = add(EventKind::kListPieceKept);
  event.list = list;
  Batch& batch = slotOf(published_);
  if (batch.pieces.size() == batch.pieceCount) batch.pieces.emplace_back();
  event.at = static_cast<std::uint32_t>(batch.pieceCount);
  event.size = static_cast<std::uint32_t>(bytes.size());
  batch.pieces[batch.pieceCount++].swap(bytes);
  batch.pieceBytes += event.size;
  publishWhenFull();
}

void ThreadedSinks::areaLeftOut(int number, const AreaRecord& record) {
  AreaInfo& area = addArea(EventKind::kAreaLeftOut);
  area.number = number;
  area.record = record;
  publishWhenFull();
}

void ThreadedSinks::areaBegins(const AreaInfo& area) {
  addArea(EventKind::kAreaBegins) = area;
  publishWhenFull();
}

void ThreadedSinks::entry(const Entry& entry) {
  Event& event = add(EventKind::kEntry);
  Bytes& out = slotOf(published_).bytes;
  event.at = static_cast<std::uint32_t>(out.size());
  event.size = static_cast<std::uint32_t>(packedSize(entry));
  packEntry(out.extend(event.size), entry);
  publishWhenFull();
}

void ThreadedSinks::areaEnds(const AreaInfo& area, const AreaTally& tally) {
  AreaInfo& kept = addArea(EventKind::kAreaEnds);
  kept = area;
  Batch& batch = slotOf(published_);
  batch.tallies[batch.areaCount - 1] = tally;
  publishWhenFull();
}

void ThreadedSinks::runEnds(const RunEnd& end) {
  add(EventKind::kRunEnds);
  slotOf(published_).end = end;
  waitForGroups();
  for (auto& group : groups_) {
    if (group->failure) std::rethrow_exception(group->failure);
    if (group->runEndsOn != RunEndsOn::kCallingThread) continue;
    for (RunSink* sink : group->sinks) sink->runEnds(end);
  }
}

}  // namespace dorantek
