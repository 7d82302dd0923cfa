// Outputs of a run told on threads of their own, so that the writer of the
// stream only copies each event into a bounded ring of batches.
//
// The sinks come in groups; the sinks of one group are told every event in
// order on one thread, as if the writer told them. Only the writer stops the
// run: a sink that fails (a write that cannot be done, no memory) is told no
// more, and its failure is raised by the writer when the run ends, in the order
// of the groups, before the run's end is told to the groups that follow.
//
// The writer copies each small piece of the lists into the batch's one block of
// bytes and keeps each large one whole; it takes the blocks of entries that the
// look-ups packed whole too (a run of a block's entries is one event, what the
// writer decided of each beside it), and packs the other entries itself. Each
// group unpacks the entries into an entry of its own. A group that has caught up
// is woken once a few batches are out for it (and at the run's beginning and
// end), and the writer waits only when every batch of the ring is still being
// read, or for the groups to catch up at the run's beginning and end.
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

#include "run/packedentry.h"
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

  // On the calling thread, once every event before it has been told: each
  // sink's runBegins in turn, so that an output that cannot be created stops
  // the run here.
  void runBegins(const RunStart& start) override;
  void listWritten(ClassicList list, std::string_view bytes) override;
  // A large piece is kept as it is, its storage swapped for one the batch held
  // before, instead of being copied.
  void listWrittenToKeep(ClassicList list, std::string& bytes) override;
  void areaLeftOut(int number, const AreaRecord& record) override;
  void areaBegins(const AreaInfo& area) override;
  void entry(const Entry& entry) override;
  // The block's bytes are taken into the batch with its first entry told here.
  void entryPacked(const Entry& entry, PackedEntries& block, std::size_t index) override;
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override;
  // Handed on at once; a failure of a group here is raised at the run's end,
  // as any other.
  void streamEnds() override;
  // Hands on the run's end to the groups told it on their own threads, while
  // the lists are closed.
  void listsComplete(const RunEnd& end) override;
  // Hands on the run's end (unless listsComplete has) and waits until every
  // group is done; then raises the failure of the first group that failed, or
  // tells the run's end to the groups that take it on this thread.
  void runEnds(const RunEnd& end) override;
  bool wantsListBytes() const override;
  bool wantsPackedEntries() const override { return true; }

 private:
  enum class EventKind : std::uint8_t {
    kListWritten,
    kListPieceKept,  // `at` is its place in the batch's pieces
    kAreaLeftOut,
    kAreaBegins,
    kEntry,        // packed in the batch's bytes
    kEntriesKept,  // `size` entries packed one after another in the batch's block `block`
    kAreaEnds,
    kStreamEnds,
    kRunEnds
  };
  struct Event {
    // kListWritten, kEntry: where its bytes lie in the batch's bytes;
    // kEntriesKept: where its first entry lies in its block, and how many there
    // are; kAreaLeftOut, kAreaBegins, kAreaEnds: `at` is its place in the batch's
    // areas.
    std::uint32_t at = 0;
    std::uint32_t size = 0;
    std::uint32_t block = 0;  // kEntriesKept
    // kEntry, kEntriesKept: the place of its (first) entry's class in the
    // batch's classes.
    std::uint32_t firstClass = 0;
    EventKind kind = EventKind::kEntry;
    ClassicList list = ClassicList::kAllFiles;  // kListWritten, kListPieceKept
  };
  // A block of bytes that grows as needed and keeps its storage when emptied.
  class Bytes {
   public:
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }
    // Room for `count` more bytes at the end, which then belong to the block.
    char* extend(std::size_t count);
    std::string_view view(std::size_t at, std::size_t count) const {
      return {data_.get() + at, count};
    }

   private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };
  struct Batch {
    std::vector<Event> events;
    Bytes bytes;                     // list pieces and packed entries
    std::vector<AreaInfo> areas;     // the first `areaCount` are the batch's
    std::vector<AreaTally> tallies;  // of its kAreaEnds events, by area
    std::size_t areaCount = 0;
    std::vector<std::string> pieces;  // the first `pieceCount` are the batch's
    std::size_t pieceCount = 0;
    std::vector<std::string> blocks;  // of packed entries; the first `blockCount` are the batch's
    std::size_t blockCount = 0;
    std::vector<EntryClass> classes;  // what the writer decided of each entry, in order
    std::size_t pieceBytes = 0;       // of its pieces and blocks
    RunEnd end;                       // kRunEnds
    unsigned readers = 0;             // groups yet to be told it; 0: free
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
    Entry unpacked;                      // the entry it is told, reused
    // Its first failure; it is told nothing after it. Read by the writer once the
    // group has caught up.
    std::exception_ptr failure;
  };

  Batch& filling();
  Event& add(EventKind kind);
  // Notes what the writer decided of `entry`; returns its place in the classes.
  std::uint32_t addClass(const Entry& entry);
  AreaInfo& addArea(EventKind kind);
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

  std::vector<std::unique_ptr<Group>> groups_;
  std::vector<Batch> ring_;
  unsigned threaded_ = 0;       // groups told on a thread of their own
  Batch* filling_ = nullptr;    // the batch numbered published_, when the writer holds it
  std::vector<Group*> waking_;  // the writer's, reused by wakeWaiting
  // The packed block taken last: its serial, the batch that took it and its
  // place there; and whether entries of it are still to come.
  std::uint64_t takenSerial_ = 0;
  std::size_t takenBy_ = 0;
  std::uint32_t takenBlock_ = 0;
  bool inBlock_ = false;
  // The entry of the block taken last that would continue a run of its entries
  // ending the batch.
  std::size_t runNext_ = 0;
  bool endTold_ = false;  // the run's end has been handed on

  std::mutex mutex_;
  std::condition_variable batchFree_;  // the writer waits for a batch to be free
  // Guarded by mutex_: batches numbered below published_ may be told.
  std::size_t published_ = 0;
  bool writerWaiting_ = false;  // guarded by mutex_
  bool stopping_ = false;       // the run is being torn down
};

}  // namespace dorantek
