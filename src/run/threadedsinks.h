// Outputs of a run told on threads of their own, so that the writer of the
// stream only copies each event into a bounded ring of batches.
//
// The sinks come in groups; the sinks of one group are told every event in
// order on one thread, as if the writer told them. Only the writer stops the
// run: a sink that fails (a write that cannot be done, no memory) is told no
// more, and its failure is raised by the writer when the run ends, in the order
// of the groups, before the run's end is told to the groups that follow.
#pragma once

#include <condition_variable>
#include <cstddef>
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
  kOwnThread,      // with the rest of its events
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

  // On the calling thread, once every event before it has been told: each
  // sink's runBegins in turn, so that an output that cannot be created stops
  // the run here.
  void runBegins(const RunStart& start) override;
  void listWritten(ClassicList list, std::string_view bytes) override;
  void areaLeftOut(int number, const AreaRecord& record) override;
  void areaBegins(const AreaInfo& area) override;
  void entry(const Entry& entry) override;
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override;
  // Tells the run's end and waits until every group is done; then raises the
  // failure of the first group that failed, or tells the run's end to the
  // groups that take it on this thread.
  void runEnds(const RunEnd& end) override;
  bool wantsListBytes() const override;

 private:
  enum class EventKind { kListWritten, kAreaLeftOut, kAreaBegins, kEntry, kAreaEnds, kRunEnds };
  struct Event {
    EventKind kind = EventKind::kEntry;
    ClassicList list = ClassicList::kAllFiles;
    std::size_t bytesAt = 0;  // kListWritten: its piece of the batch's bytes
    std::size_t byteCount = 0;
    int number = 0;
    AreaInfo area;  // kAreaLeftOut: only the record
    Entry entry;
    AreaTally tally;
    RunEnd end;
  };
  struct Batch {
    std::vector<Event> events;  // the first `count` are the batch's
    std::size_t count = 0;
    std::string bytes;     // the pieces of the kListWritten events
    unsigned readers = 0;  // groups yet to be told it; 0: free
  };
  struct Group {
    std::vector<RunSink*> sinks;
    RunEndsOn runEndsOn = RunEndsOn::kOwnThread;
    std::thread thread;
    bool onThread = false;
    std::size_t next = 0;  // guarded by mutex_: the batch it is told next
    // Its first failure; it is told nothing after it. Read by the writer once the
    // group has caught up.
    std::exception_ptr failure;
  };

  Event& add(EventKind kind);
  void publish();
  void waitForGroups();
  void tell(Group& group, const Batch& batch, const Event& event);
  void serve(Group& group);
  Batch& slotOf(std::size_t sequence) { return ring_[sequence % ring_.size()]; }

  std::vector<std::unique_ptr<Group>> groups_;
  std::vector<Batch> ring_;
  unsigned threaded_ = 0;  // groups told on a thread of their own
  bool filling_ = false;   // the writer holds the batch numbered published_

  std::mutex mutex_;
  std::condition_variable batchReady_;  // groups wait for the next batch
  std::condition_variable batchFree_;   // the writer waits for a batch to be free
  // Guarded by mutex_: batches numbered below published_ may be told.
  std::size_t published_ = 0;
  bool stopping_ = false;  // the run is being torn down
};

}  // namespace dorantek
