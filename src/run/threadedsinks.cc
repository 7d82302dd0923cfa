#include "run/threadedsinks.h"

#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace dorantek {

namespace {

// A batch is handed on when it holds this many events or this many bytes of the
// classic lists; the ring bounds what the groups may lag behind the writer.
constexpr std::size_t kBatchEvents = 256;
constexpr std::size_t kBatchBytes = 128 * 1024;
constexpr std::size_t kRingBatches = 16;

}  // namespace

ThreadedSinks::ThreadedSinks() : ring_(kRingBatches) {}

ThreadedSinks::~ThreadedSinks() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  batchReady_.notify_all();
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

ThreadedSinks::Event& ThreadedSinks::add(EventKind kind) {
  if (!filling_) {
    Batch& batch = slotOf(published_);
    std::unique_lock<std::mutex> lock(mutex_);
    batchFree_.wait(lock, [&] { return batch.readers == 0; });
    batch.count = 0;
    batch.bytes.clear();
    filling_ = true;
  }
  // Only the writer touches the batch it fills.
  Batch& batch = slotOf(published_);
  if (batch.events.size() == batch.count) batch.events.emplace_back();
  Event& event = batch.events[batch.count++];
  event.kind = kind;
  return event;
}

void ThreadedSinks::publish() {
  if (!filling_) return;
  filling_ = false;
  Batch& batch = slotOf(published_);
  for (auto& group : groups_) {
    if (group->onThread) continue;
    for (std::size_t i = 0; i < batch.count; ++i) tell(*group, batch, batch.events[i]);
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    batch.readers = threaded_;
    ++published_;
  }
  batchReady_.notify_all();
}

void ThreadedSinks::waitForGroups() {
  publish();
  std::unique_lock<std::mutex> lock(mutex_);
  batchFree_.wait(lock, [&] {
    for (const auto& group : groups_) {
      if (group->onThread && group->next != published_) return false;
    }
    return true;
  });
}

void ThreadedSinks::tell(Group& group, const Batch& batch, const Event& event) {
  if (group.failure) return;
  try {
    for (RunSink* sink : group.sinks) {
      switch (event.kind) {
        case EventKind::kListWritten:
          sink->listWritten(event.list,
                            std::string_view(batch.bytes).substr(event.bytesAt, event.byteCount));
          break;
        case EventKind::kAreaLeftOut:
          sink->areaLeftOut(event.number, event.area.record);
          break;
        case EventKind::kAreaBegins:
          sink->areaBegins(event.area);
          break;
        case EventKind::kEntry:
          sink->entry(event.entry);
          break;
        case EventKind::kAreaEnds:
          sink->areaEnds(event.area, event.tally);
          break;
        case EventKind::kRunEnds:
          if (group.runEndsOn == RunEndsOn::kOwnThread) sink->runEnds(event.end);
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
      batchReady_.wait(lock, [&] { return stopping_ || group.next < published_; });
      if (stopping_) return;
      sequence = group.next;
    }
    // The batch is only read until this group lets it go.
    const Batch& batch = slotOf(sequence);
    bool last = false;
    for (std::size_t i = 0; i < batch.count; ++i) {
      tell(group, batch, batch.events[i]);
      last = batch.events[i].kind == EventKind::kRunEnds;
    }
    bool wake = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++group.next;
      // The writer waits for a free batch, or for every group to catch up.
      wake = --slotOf(sequence).readers == 0 || group.next == published_;
    }
    if (wake) batchFree_.notify_all();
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
  Batch& batch = slotOf(published_);
  event.bytesAt = batch.bytes.size();
  event.byteCount = bytes.size();
  batch.bytes.append(bytes);
  if (batch.bytes.size() >= kBatchBytes || batch.count == kBatchEvents) publish();
}

void ThreadedSinks::areaLeftOut(int number, const AreaRecord& record) {
  Event& event = add(EventKind::kAreaLeftOut);
  event.number = number;
  event.area.record = record;
  if (slotOf(published_).count == kBatchEvents) publish();
}

void ThreadedSinks::areaBegins(const AreaInfo& area) {
  add(EventKind::kAreaBegins).area = area;
  if (slotOf(published_).count == kBatchEvents) publish();
}

void ThreadedSinks::entry(const Entry& entry) {
  add(EventKind::kEntry).entry = entry;
  if (slotOf(published_).count == kBatchEvents) publish();
}

void ThreadedSinks::areaEnds(const AreaInfo& area, const AreaTally& tally) {
  Event& event = add(EventKind::kAreaEnds);
  event.area = area;
  event.tally = tally;
  if (slotOf(published_).count == kBatchEvents) publish();
}

void ThreadedSinks::runEnds(const RunEnd& end) {
  add(EventKind::kRunEnds).end = end;
  waitForGroups();
  for (auto& group : groups_) {
    if (group->failure) std::rethrow_exception(group->failure);
    if (group->runEndsOn != RunEndsOn::kCallingThread) continue;
    for (RunSink* sink : group->sinks) sink->runEnds(end);
  }
}

}  // namespace dorantek
