#include "run/threadedsinks.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace dorantek {

namespace {

// A batch is handed on when it holds this many events or this many bytes (list
// pieces and packed entries, about 100 bytes an entry), or twice as many while
// the entries of a packed block are being told; the ring bounds what the groups
// may lag behind the writer.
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
  // Only the writer touches the batch it fills.
  if (filling_ != nullptr) return *filling_;
  Batch& batch = slotOf(published_);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (batch.readers != 0) {
      writerWaiting_ = true;
      batchFree_.wait(lock);
    }
    writerWaiting_ = false;
  }
  batch.events.clear();
  batch.bytes.clear();
  batch.areaCount = 0;
  batch.pieceCount = 0;
  batch.blockCount = 0;
  batch.classes.clear();
  batch.pieceBytes = 0;
  filling_ = &batch;
  return batch;
}

ThreadedSinks::Event& ThreadedSinks::add(EventKind kind) {
  Event& event = filling().events.emplace_back();
  event.kind = kind;
  return event;
}

AreaInfo& ThreadedSinks::addArea(EventKind kind) {
  Event& event = add(kind);
  Batch& batch = *filling_;
  event.at = static_cast<std::uint32_t>(batch.areaCount);
  if (batch.areas.size() == batch.areaCount) {
    batch.areas.emplace_back();
    batch.tallies.emplace_back();
  }
  return batch.areas[batch.areaCount++];
}

std::uint32_t ThreadedSinks::addClass(const Entry& entry) {
  std::vector<EntryClass>& classes = filling_->classes;
  classes.push_back(EntryClass{entry.kind, entry.isNew, entry.kb});
  return static_cast<std::uint32_t>(classes.size() - 1);
}

void ThreadedSinks::publishWhenFull() {
  const Batch& batch = *filling_;
  const std::size_t times = inBlock_ ? 2 : 1;
  if (batch.events.size() + batch.classes.size() >= kBatchEvents * times ||
      batch.bytes.size() + batch.pieceBytes >= kBatchBytes * times) {
    publish();
  }
}

void ThreadedSinks::publish(bool wakeAll) {
  if (filling_ == nullptr) {
    if (wakeAll) wakeWaiting(true);
    return;
  }
  Batch& batch = *filling_;
  filling_ = nullptr;
  inBlock_ = false;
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
    if (event.kind == EventKind::kEntriesKept) {
      const std::string_view block = batch.blocks[event.block];
      std::size_t at = event.at;
      for (std::uint32_t i = 0; i < event.size; ++i) {
        at += unpackEntry(block.substr(at), batch.classes[event.firstClass + i], group.unpacked);
        for (RunSink* sink : group.sinks) sink->entry(group.unpacked);
      }
      return;
    }
    if (event.kind == EventKind::kEntry) {
      unpackEntry(batch.bytes.view(event.at, event.size), batch.classes[event.firstClass],
                  group.unpacked);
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
        case EventKind::kEntriesKept:
          break;  // told above
        case EventKind::kAreaEnds:
          sink->areaEnds(batch.areas[event.at], batch.tallies[event.at]);
          break;
        case EventKind::kStreamEnds:
          sink->streamEnds();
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
  Bytes& out = filling_->bytes;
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
  Batch& batch = *filling_;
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
  event.firstClass = addClass(entry);
  Bytes& out = filling_->bytes;
  event.at = static_cast<std::uint32_t>(out.size());
  event.size = static_cast<std::uint32_t>(packedSize(entry));
  packEntry(out.extend(event.size), entry);
  publishWhenFull();
}

void ThreadedSinks::entryPacked(const Entry& entry, PackedEntries& block, std::size_t index) {
  Batch& batch = filling();
  if (block.serial() != takenSerial_) {
    // The block's first entry told: the batch takes all of its bytes.
    if (batch.blocks.size() == batch.blockCount) batch.blocks.emplace_back();
    takenBlock_ = static_cast<std::uint32_t>(batch.blockCount++);
    std::string& taken = batch.blocks[takenBlock_];
    block.takeBytes(taken);
    batch.pieceBytes += taken.size();
    takenSerial_ = block.serial();
    takenBy_ = published_;
  } else if (takenBy_ != published_) {
    // Its bytes went with a batch handed on before.
    this->entry(entry);
    return;
  }
  Event* last = batch.events.empty() ? nullptr : &batch.events.back();
  if (last != nullptr && last->kind == EventKind::kEntriesKept && last->block == takenBlock_ &&
      runNext_ == index) {
    // The entry after the last one told: the run grows.
    ++last->size;
  } else {
    Event& event = add(EventKind::kEntriesKept);
    event.block = takenBlock_;
    event.at = block.offset(index);
    event.size = 1;
    event.firstClass = static_cast<std::uint32_t>(batch.classes.size());
  }
  addClass(entry);
  runNext_ = index + 1;
  inBlock_ = runNext_ < block.count();
  publishWhenFull();
}

void ThreadedSinks::areaEnds(const AreaInfo& area, const AreaTally& tally) {
  AreaInfo& kept = addArea(EventKind::kAreaEnds);
  kept = area;
  Batch& batch = *filling_;
  batch.tallies[batch.areaCount - 1] = tally;
  publishWhenFull();
}

void ThreadedSinks::streamEnds() {
  add(EventKind::kStreamEnds);
  publish(true);
}

void ThreadedSinks::listsComplete(const RunEnd& end) {
  add(EventKind::kRunEnds);
  filling_->end = end;
  endTold_ = true;
  publish(true);
}

void ThreadedSinks::runEnds(const RunEnd& end) {
  if (!endTold_) {
    add(EventKind::kRunEnds);
    filling_->end = end;
  }
  waitForGroups();
  for (auto& group : groups_) {
    if (group->failure) std::rethrow_exception(group->failure);
    if (group->runEndsOn != RunEndsOn::kCallingThread) continue;
    for (RunSink* sink : group->sinks) sink->runEnds(end);
  }
}

}  // namespace dorantek
