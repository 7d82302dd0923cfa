// What an output of a run is told, and when.
//
// The run hands the same events to every output, in order, from one thread: the
// run begins, for each listed area its beginning, each of its entries and its end,
// and the run's end. An area that is not listed is only reported as left out. An
// output may stop the run from any event (a failed write); the outputs after it
// are then not told. An output that the run ends short of its end must not claim
// to be complete.
//
// An output that wants the bytes of the classic lists says so; it is then told
// each piece as it reaches its list's file, among the other events.
//
// Once the last area has been handed on, the stream's end is told, before the
// lists are finished (their last pieces follow it): an output may do there what
// needs nothing of the lists' end. The run's end (totals and footer) follows
// once the lists are complete and closed, every piece of them told.
#pragma once

#include <cstddef>
#include <string_view>

#include "config/listconfig.h"
#include "run/entry.h"

namespace dorantek {

class RunSink {
 public:
  virtual ~RunSink() = default;
  virtual void runBegins(const RunStart& /*start*/) {}
  // `bytes` have been written to the file of `list`, after every piece told before.
  virtual void listWritten(ClassicList /*list*/, std::string_view /*bytes*/) {}
  // Area `number` has a FILEAREA.<n> but is not listed (level, withheld, name).
  virtual void areaLeftOut(int /*number*/, const AreaRecord& /*record*/) {}
  virtual void areaBegins(const AreaInfo& /*area*/) {}
  virtual void entry(const Entry& /*entry*/) {}
  virtual void areaEnds(const AreaInfo& /*area*/, const AreaTally& /*tally*/) {}
  virtual void streamEnds() {}
  virtual void runEnds(const RunEnd& /*end*/) {}
  // True when listWritten is of use to this output.
  virtual bool wantsListBytes() const { return false; }
};

// What an output told on the writer notes on each entry before the outputs told
// on threads see it (the manifest's history of the file).
class EntryNotes {
 public:
  virtual ~EntryNotes() = default;
  // `entry` is a copy of the entry the output has just been told: notes on it
  // what the output knows of it.
  virtual void note(Entry& entry) const = 0;
};

// Hands every event to each of `sinks` in turn.
class SinkFan final : public RunSink {
 public:
  void add(RunSink& sink) { sinks_.push_back(&sink); }
  bool empty() const { return sinks_.empty(); }

  void runBegins(const RunStart& start) override {
    for (RunSink* sink : sinks_) sink->runBegins(start);
  }
  void listWritten(ClassicList list, std::string_view bytes) override {
    for (RunSink* sink : sinks_) sink->listWritten(list, bytes);
  }
  void areaLeftOut(int number, const AreaRecord& record) override {
    for (RunSink* sink : sinks_) sink->areaLeftOut(number, record);
  }
  void areaBegins(const AreaInfo& area) override {
    for (RunSink* sink : sinks_) sink->areaBegins(area);
  }
  void entry(const Entry& entry) override {
    for (RunSink* sink : sinks_) sink->entry(entry);
  }
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override {
    for (RunSink* sink : sinks_) sink->areaEnds(area, tally);
  }
  void streamEnds() override {
    for (RunSink* sink : sinks_) sink->streamEnds();
  }
  void runEnds(const RunEnd& end) override {
    for (RunSink* sink : sinks_) sink->runEnds(end);
  }
  bool wantsListBytes() const override {
    for (const RunSink* sink : sinks_) {
      if (sink->wantsListBytes()) return true;
    }
    return false;
  }

 private:
  std::vector<RunSink*> sinks_;
};

}  // namespace dorantek
