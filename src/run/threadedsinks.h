// Outputs of a run told on threads of their own, so that the writer of the
// stream only copies each event into a bounded ring of batches.
//
// The sinks come in groups; the sinks of one group are told every event in
// order on one thread, as if the writer told them. Only the writer stops the
// run: a sink that fails (a write that cannot be done, no memory) is told no
// more, and its failure is raised by the writer when the run ends, in the order
// of the groups, before the run's end is told to the groups that follow.
//
// The ring is a single-producer broadcast queue: the writer fills one batch at
// a time with copies of the events (entries, list pieces, areas), each batch is
// read by every group, and a batch is filled again once the last group has let
// it go. A batch keeps the storage of what it held (the entries' strings, the
// pieces' bytes), so a run past its first laps allocates nothing. A group that
// has caught up is woken once a few batches are out for it (and at the run's
// beginning and end), and the writer waits only when every batch of the ring is
// still being read, or for the groups to catch up at the run's beginning and
// end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run/sink.h"

namespace dorantek {

// Where a group is told the run's end.
enum class RunEndsOn {
  kOwnThread,      // with the rest of its events, once the lists are complete
  kCallingThread,  // on the writer, once everything before it is done (it writes to the console)
};

class ThreadedSinks final : public RunSink {
 public:
  ThreadedSinks();
  // Stops the threads; events not yet told are dropped.
  ~ThreadedSinks() override;
  ThreadedSinks(const ThreadedSinks&) = delete;
  ThreadedSinks& operator=(const ThreadedSinks&) = delete;

  // Adds a group, before any event; its thread starts here. A group whose
  // thread cannot be started is told its events by the writer itself.
  void addGroup(std::vector<RunSink*> sinks, RunEndsOn runEndsOn);
  // The same for sinks that the set keeps for as long as it lives.
  void addOwnedGroup(std::vector<std::unique_ptr<RunSink>> sinks, RunEndsOn runEndsOn);
  bool empty() const { return groups_.empty(); }
  // Each entry the groups are told carries what `notes` notes on it, told the
  // entry before this set is. Before any event.
  void noteEntries(const EntryNotes* notes) { notes_ = notes; }

  // On the calling thread, once every event before it has been told: each
  // sink's runBegins in turn, so that an output that cannot be created stops
  // the run here.
  void runBegins(const RunStart& start) override;
  void listWritten(ClassicList list, std::string_view bytes) override;
  void areaLeftOut(int number, const AreaRecord& record) override;
  void areaBegins(const AreaInfo& area) override;
  void entry(const Entry& entry) override;
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override;
  // Handed on at once; a failure of a group here is raised at the run's end,
  // as any other.
  void streamEnds() override;
  // Hands on the run's end and waits until every group is done; then raises the failure of the
  // first group that failed, or tells the run's end to the groups that take it on this thread.
  void runEnds(const RunEnd& end) override;
  bool wantsListBytes() const override;

 private:
  enum class EventKind : std::uint8_t {
    kListWritten,
    kAreaLeftOut,
    kAreaBegins,
    kEntry,
    kAreaEnds,
    kStreamEnds,
    kRunEnds
  };
  struct Event {
    EventKind kind = EventKind::kEntry;
    ClassicList list = ClassicList::kAllFiles;  // kListWritten
    // Its place in the batch's pieces (kListWritten), entries (kEntry) or
    // areas (kAreaLeftOut, kAreaBegins, kAreaEnds).
    std::uint32_t at = 0;
  };
  // Values of one kind that a batch holds: the first `count` are the batch's,
  // the rest keep their storage for the next lap of the ring.
  template <typename T>
  struct Reused {
    std::vector<T> values;
    std::size_t count = 0;

    T& next() {
      if (values.size() == count) values.emplace_back();
      return values[count++];
    }
  };
  struct Batch {
    std::vector<Event> events;
    Reused<std::string> pieces;  // of the lists
    Reused<Entry> entries;
    Reused<AreaInfo> areas;
    std::vector<AreaTally> tallies;  // of its kAreaEnds events, by area
    std::size_t pieceBytes = 0;
    RunEnd end;            // kRunEnds
    unsigned readers = 0;  // groups yet to be told it; 0: free
  };
  struct Group {
    std::vector<RunSink*> sinks;
    RunEndsOn runEndsOn = RunEndsOn::kOwnThread;
    std::thread thread;
    bool onThread = false;
    std::condition_variable batchReady;  // the group waits here for its next batch
    bool waiting = false;                // guarded by mutex_: it waits, or is about to
    std::size_t next = 0;                // guarded by mutex_: the batch it is told next
    std::size_t wakeAt = 0;              // guarded by mutex_: woken once batches below it are out
    // Its first failure; it is told nothing after it. Read by the writer once the
    // group has caught up.
    std::exception_ptr failure;
  };

  Batch& filling();
  Event& add(EventKind kind, std::size_t at = 0);
  void publishWhenFull();
  // Hands on the batch being filled. Wakes the groups that wait for it when
  // enough batches are out for them, or every waiting group when `wakeAll`.
  void publish(bool wakeAll = false);
  // Wakes the waiting groups that have batches out: those for which enough are
  // out, or all of them.
  void wakeWaiting(bool all);
  void waitForGroups();
  void tell(Group& group, const Batch& batch, const Event& event);
  void serve(Group& group);
  Batch& slotOf(std::size_t sequence) { return ring_[sequence % ring_.size()]; }

  std::vector<std::unique_ptr<RunSink>> owned_;  // destroyed once the threads have stopped
  std::vector<std::unique_ptr<Group>> groups_;
  std::vector<Batch> ring_;
  unsigned threaded_ = 0;       // groups told on a thread of their own
  Batch* filling_ = nullptr;    // the batch numbered published_, when the writer holds it
  std::vector<Group*> waking_;  // the writer's, reused by wakeWaiting
  const EntryNotes* notes_ = nullptr;

  std::mutex mutex_;
  std::condition_variable batchFree_;  // the writer waits for a batch to be free
  // Guarded by mutex_: batches numbered below published_ may be told.
  std::size_t published_ = 0;
  bool writerWaiting_ = false;  // guarded by mutex_
  bool stopping_ = false;       // the run is being torn down
};

}  // namespace dorantek
