// Outputs told their events on threads of their own: each in the order the run
// hands them on, and a failure raised by the run's own thread at the run's end.
#include "run/threadedsinks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/stop.h"

namespace dorantek {
namespace {

// Writes down every event it is told, and the thread it was told on; stops the
// run at entry `failAt` (position) when given.
class RecordingSink final : public RunSink {
 public:
  explicit RecordingSink(std::uint32_t failAt = 0, bool wantsBytes = false,
                         std::chrono::microseconds perEntry = {})
      : failAt_(failAt), wantsBytes_(wantsBytes), perEntry_(perEntry) {}

  void runBegins(const RunStart& /*start*/) override { note("begins"); }
  void listWritten(ClassicList list, std::string_view bytes) override {
    note("bytes " + std::to_string(static_cast<int>(list)) + " " + std::string(bytes));
  }
  void areaLeftOut(int number, const AreaRecord& record) override {
    note("left out " + std::to_string(number) + " " + record.areaName);
  }
  void areaBegins(const AreaInfo& area) override {
    note("area " + std::to_string(area.number) + " " + area.record.areaName);
  }
  void entry(const Entry& entry) override {
    if (entry.position == failAt_) ioFailureStop(kWriteError, "write OUT");
    if (perEntry_.count() != 0) std::this_thread::sleep_for(perEntry_);
    std::string text = "entry " + std::to_string(entry.position) + " " + entry.record.fileName +
                       "|" + entry.record.description + "|" +
                       std::to_string(static_cast<int>(entry.kind)) + " " +
                       std::to_string(entry.kb) + (entry.isNew ? " new" : "");
    if (entry.found) {
      text += " found " + entry.found->name + " " + std::to_string(entry.found->size) + " " +
              std::to_string(entry.found->stamp) + (entry.found->beingWritten ? " writing" : "") +
              " on disk " + entry.found->hostName;
    }
    note(std::move(text));
  }
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override {
    note("area end " + std::to_string(area.number) + " " + std::to_string(tally.fileCount));
  }
  void streamEnds() override { note("stream ends"); }
  void runEnds(const RunEnd& end) override {
    note("ends " + std::to_string(end.totals.totalFiles));
    endedOn = std::this_thread::get_id();
    ended = true;
  }
  bool wantsListBytes() const override { return wantsBytes_; }

  std::vector<std::string> events;
  std::thread::id endedOn;
  std::atomic<bool> ended{false};

 private:
  void note(std::string text) { events.push_back(std::move(text)); }
  std::uint32_t failAt_;
  bool wantsBytes_;
  std::chrono::microseconds perEntry_;
};

// A run of two areas, one left out, with enough entries and list bytes to fill
// many batches. The entries and pieces are told from storage that is filled
// again at once, as the look-ups' chunks and a list's writer are.
void playRun(RunSink& sink) {
  std::string piece;
  sink.listWritten(ClassicList::kAllFiles, "header");
  sink.runBegins(RunStart{});
  AreaRecord leftOut;
  leftOut.areaName = "Hidden";
  sink.areaLeftOut(1, leftOut);
  Entry entry;
  for (int number = 2; number <= 3; ++number) {
    AreaInfo area{number, {}};
    area.record.areaName = "Area " + std::to_string(number);
    sink.areaBegins(area);
    for (std::uint32_t position = 1; position <= 1500; ++position) {
      entry.area = number;
      entry.position = position;
      entry.record.fileName = position % 3 == 0 ? "            " : "FILE.ZIP    ";
      entry.record.description = "file " + std::to_string(position);
      // Every other entry is found, some with a long name, some not at all.
      entry.found.reset();
      if (position % 2 == 0) {
        entry.found = FoundFile{position % 4 == 0 ? "file.zip" : std::string(300, 'n'),
                                std::uint64_t{position} << 33, position * 11, position % 8 == 0};
        // and some under a spelling of their own on disk
        if (position % 6 == 0) entry.found->hostName = "file-\xC3\xA9.zip";
      }
      entry.kind = static_cast<EntryKind>(position % 5);
      entry.isNew = position % 7 == 0;
      entry.kb = position * 3;
      sink.entry(entry);
      if (position % 100 == 0) {
        sink.listWritten(ClassicList::kSummary,
                         std::string(70000, static_cast<char>('a' + number)));
      }
      if (position % 150 == 0) {
        piece.assign(20000 + position, static_cast<char>('k' + number));
        sink.listWritten(ClassicList::kAllFiles, piece);
        piece.assign("small piece");
        sink.listWritten(ClassicList::kNewFiles, piece);
      }
    }
    sink.areaEnds(area, AreaTally{1500, 0, 0, 0});
  }
  // The lists are finished after the stream's end.
  sink.streamEnds();
  sink.listWritten(ClassicList::kAllFiles, "footer");
  RunEnd end;
  end.totals.totalFiles = 3000;
  sink.runEnds(end);
}

TEST(ThreadedSinks, EachGroupIsToldEveryEventInOrder) {
  RecordingSink direct;
  playRun(direct);

  RecordingSink first;
  RecordingSink second;
  RecordingSink third(0, true);
  {
    ThreadedSinks threaded;
    threaded.addGroup({&first, &second}, RunEndsOn::kOwnThread);
    threaded.addGroup({&third}, RunEndsOn::kCallingThread);
    EXPECT_TRUE(threaded.wantsListBytes());
    playRun(threaded);
  }
  EXPECT_EQ(first.events, direct.events);
  EXPECT_EQ(second.events, direct.events);
  EXPECT_EQ(third.events, direct.events);
  EXPECT_NE(first.endedOn, std::this_thread::get_id());
  EXPECT_EQ(third.endedOn, std::this_thread::get_id());
}

// The failing group is told nothing after its failure, which the run's end
// raises; the groups before it end, and so do those after it on their own
// threads, but a later group that ends on the run's thread is not told the
// run's end.
TEST(ThreadedSinks, AFailureStopsTheRunAtItsEnd) {
  RecordingSink before;
  RecordingSink failing(700);
  RecordingSink afterOnItsThread;
  RecordingSink afterOnTheRunsThread;
  ThreadedSinks threaded;
  threaded.addGroup({&before}, RunEndsOn::kCallingThread);
  threaded.addGroup({&failing}, RunEndsOn::kOwnThread);
  threaded.addGroup({&afterOnItsThread}, RunEndsOn::kOwnThread);
  threaded.addGroup({&afterOnTheRunsThread}, RunEndsOn::kCallingThread);
  EXPECT_FALSE(threaded.wantsListBytes());
  try {
    playRun(threaded);
    ADD_FAILURE() << "the run did not stop";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.kind, StopKind::kIoFailure);
    EXPECT_EQ(stop.code, kWriteError);
    EXPECT_EQ(stop.location, "write OUT");
  }
  EXPECT_EQ(before.events.back(), "ends 3000");
  EXPECT_EQ(afterOnItsThread.events.back(), "ends 3000");
  EXPECT_EQ(afterOnTheRunsThread.events.back(), "bytes 0 footer");
  EXPECT_EQ(failing.events.back().rfind("entry 699 ", 0), 0u) << failing.events.back();
}

// A group far slower than the others holds the writer back once the ring is
// full, and every group is still told everything in order; so is each of many
// groups.
TEST(ThreadedSinks, SlowAndManyGroupsAreToldEveryEventInOrder) {
  RecordingSink direct;
  playRun(direct);
  for (const std::size_t groupCount : {std::size_t{2}, std::size_t{70}}) {
    SCOPED_TRACE(groupCount);
    RecordingSink slow(0, false, std::chrono::microseconds(20));
    std::vector<std::unique_ptr<RecordingSink>> others;
    {
      ThreadedSinks threaded;
      threaded.addGroup({&slow}, RunEndsOn::kOwnThread);
      for (std::size_t i = 1; i < groupCount; ++i) {
        others.push_back(std::make_unique<RecordingSink>(0, i % 2 == 0));
        threaded.addGroup({others.back().get()},
                          i % 3 == 0 ? RunEndsOn::kCallingThread : RunEndsOn::kOwnThread);
      }
      playRun(threaded);
    }
    EXPECT_EQ(slow.events, direct.events);
    for (const auto& other : others) EXPECT_EQ(other->events, direct.events);
  }
}

// An output that cannot be created stops the run as it begins, on the run's
// own thread.
TEST(ThreadedSinks, AFailureAsTheRunBeginsStopsItThere) {
  class Uncreatable final : public RunSink {
   public:
    void runBegins(const RunStart& /*start*/) override { ioFailureStop(kPathNotFound, "create X"); }
  } uncreatable;
  RecordingSink other;
  ThreadedSinks threaded;
  threaded.addGroup({&other}, RunEndsOn::kOwnThread);
  threaded.addGroup({&uncreatable}, RunEndsOn::kOwnThread);
  threaded.areaLeftOut(1, AreaRecord{});
  try {
    threaded.runBegins(RunStart{});
    ADD_FAILURE() << "the run did not stop";
  } catch (const Stop& stop) {
    EXPECT_EQ(stop.code, kPathNotFound);
  }
  EXPECT_EQ(other.events, (std::vector<std::string>{"left out 1 ", "begins"}));
}

}  // namespace
}  // namespace dorantek
