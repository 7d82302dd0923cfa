/*
 * Copies each event of a run into a batch, hands the batch on when it is full or must go out, and
 * turns its events back into calls on the sinks. The writer's path runs through filling, add and
 * publish; a group's thread runs serve, which calls tell for each event. mutex_ guards the batch
 * numbers, reader counts and waiting flags, but not a batch's contents: these belong to the writer
 * until publish and to the readers after it. The run's end must be the last event, because a
 * group's thread leaves serve once it has told it.
 */
#include "run/threadedsinks.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace dorantek {

namespace {

// A batch is handed on when it holds this many events or this many bytes of
// the lists; the ring bounds what the groups may lag behind the writer.
constexpr std::size_t kBatchEvents = 256;
constexpr std::size_t kBatchBytes = 128 * 1024;
constexpr std::size_t kRingBatches = 16;
// A group that has caught up is woken again once this many batches are out for
// it (fewer than the ring holds), so that a fast group is not woken for every
// batch; the run's beginning and end wake every group that waits.
constexpr std::size_t kWakeBatches = 4;
// A waiting group is woken only at this count, so a threshold past the ring's size could leave the
// writer waiting for a slot that a sleeping group never lets go.
static_assert(kWakeBatches < kRingBatches);

}  // namespace

ThreadedSinks::ThreadedSinks() : ring_(kRingBatches) {}

ThreadedSinks::~ThreadedSinks() {
  {
    // The flag is set under the lock so that a group between its test of stopping_ and its wait
    // cannot miss the notification.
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
  Group& added = *group;
  groups_.push_back(std::move(group));
  waking_.reserve(groups_.size());
  try {
    added.thread = std::thread([this, &added] { serve(added); });
    // Counted only once the thread exists: threaded_ becomes each batch's reader count, and a
    // group without a thread would never bring it down.
    added.onThread = true;
    ++threaded_;
  } catch (const std::system_error&) {
    // Told by the writer as each batch is handed on.
  }
}

void ThreadedSinks::addOwnedGroup(std::vector<std::unique_ptr<RunSink>> sinks,
                                  RunEndsOn runEndsOn) {
  std::vector<RunSink*> told;
  for (std::unique_ptr<RunSink>& sink : sinks) {
    told.push_back(sink.get());
    owned_.push_back(std::move(sink));
  }
  addGroup(std::move(told), runEndsOn);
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
  // With 16 slots, batch 16 takes slot 0 again and must wait until the groups are done with batch
  // 0.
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
  batch.pieces.count = 0;
  batch.entries.count = 0;
  batch.areas.count = 0;
  batch.pieceBytes = 0;
  filling_ = &batch;
  return batch;
}

ThreadedSinks::Event& ThreadedSinks::add(EventKind kind, std::size_t at) {
  Event& event = filling().events.emplace_back();
  event.kind = kind;
  event.at = static_cast<std::uint32_t>(at);
  return event;
}

void ThreadedSinks::publishWhenFull() {
  const Batch& batch = *filling_;
  // Both limits are tested after the event is in, so a batch can pass the byte limit: pieces of
  // 100,000 and 40,000 bytes go out together as 140,000.
  if (batch.events.size() >= kBatchEvents || batch.pieceBytes >= kBatchBytes) publish();
}

void ThreadedSinks::publish(bool wakeAll) {
  if (filling_ == nullptr) {
    if (wakeAll) wakeWaiting(true);
    return;
  }
  Batch& batch = *filling_;
  filling_ = nullptr;
  for (auto& group : groups_) {
    if (group->onThread) continue;
    for (const Event& event : batch.events) tell(*group, batch, event);
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The reader count and the batch number change under one lock, so no group finds the batch
    // before its readers are set.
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
      // A group that went to sleep with next at 10 has wakeAt 14: batches 10 to 12 leave it
      // asleep, and batch 13, which brings published_ to 14, wakes it.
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
      // A group without a thread never advances next, so counting it would keep the writer waiting
      // for ever.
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
    for (RunSink* sink : group.sinks) {
      switch (event.kind) {
        case EventKind::kListWritten:
          sink->listWritten(event.list, batch.pieces.values[event.at]);
          break;
        case EventKind::kAreaLeftOut: {
          const AreaInfo& area = batch.areas.values[event.at];
          sink->areaLeftOut(area.number, area.record);
          break;
        }
        case EventKind::kAreaBegins:
          sink->areaBegins(batch.areas.values[event.at]);
          break;
        case EventKind::kEntry:
          sink->entry(batch.entries.values[event.at]);
          break;
        case EventKind::kAreaEnds:
          sink->areaEnds(batch.areas.values[event.at], batch.tallies[event.at]);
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
    // The exception has left the loop over the sinks, so those after the one that threw miss this
    // event too, and the test at the top keeps later events from the whole group.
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
      // This keeps only the last event's answer, which is enough because runEnds hands the batch
      // on right after adding its event.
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
  // The group threads have nothing left to tell at this point, so the sinks can be called from the
  // writer without overlapping them.
  for (auto& group : groups_) {
    for (RunSink* sink : group->sinks) sink->runBegins(start);
  }
}

void ThreadedSinks::listWritten(ClassicList list, std::string_view bytes) {
  Batch& batch = filling();
  add(EventKind::kListWritten, batch.pieces.count).list = list;
  batch.pieces.next().assign(bytes);
  batch.pieceBytes += bytes.size();
  publishWhenFull();
}

void ThreadedSinks::areaLeftOut(int number, const AreaRecord& record) {
  Batch& batch = filling();
  add(EventKind::kAreaLeftOut, batch.areas.count);
  // Only the number and the record are set; the other fields may hold values from an earlier lap,
  // so tell passes on just these two.
  AreaInfo& area = batch.areas.next();
  area.number = number;
  area.record = record;
  publishWhenFull();
}

void ThreadedSinks::areaBegins(const AreaInfo& area) {
  Batch& batch = filling();
  add(EventKind::kAreaBegins, batch.areas.count);
  batch.areas.next() = area;
  publishWhenFull();
}

void ThreadedSinks::entry(const Entry& entry) {
  Batch& batch = filling();
  add(EventKind::kEntry, batch.entries.count);
  Entry& copy = batch.entries.next();
  copy = entry;
  if (notes_ != nullptr) notes_->note(copy);
  publishWhenFull();
}

void ThreadedSinks::areaEnds(const AreaInfo& area, const AreaTally& tally) {
  Batch& batch = filling();
  const std::size_t at = batch.areas.count;
  add(EventKind::kAreaEnds, at);
  batch.areas.next() = area;
  // Tallies share the index of their area and are not cleared: an area that begins at place 0 and
  // ends at place 1 leaves tallies[0] unread.
  if (batch.tallies.size() <= at) batch.tallies.resize(at + 1);
  batch.tallies[at] = tally;
  publishWhenFull();
}

void ThreadedSinks::streamEnds() {
  add(EventKind::kStreamEnds);
  publish(true);
}

void ThreadedSinks::runEnds(const RunEnd& end) {
  add(EventKind::kRunEnds);
  filling_->end = end;
  waitForGroups();
  for (auto& group : groups_) {
    // No lock is needed to read the failure: each group's thread took the mutex to advance next
    // after its last tell, and waitForGroups saw that.
    if (group->failure) std::rethrow_exception(group->failure);
    if (group->runEndsOn != RunEndsOn::kCallingThread) continue;
    for (RunSink* sink : group->sinks) sink->runEnds(end);
  }
}

}  // namespace dorantek
