// What an output of a run is told, and when.
//
// The run hands the same events to every output, in order, from one thread: the
// run begins, for each listed area its beginning, each of its entries and its end,
// and the run's end. An area that is not listed is only reported as left out. An
// output may stop the run from any event (a failed write); the outputs after it
// are then not told. An output that the run ends short of its end must not claim
// to be complete.
#pragma once

#include "run/entry.h"

namespace dorantek {

class RunSink {
 public:
  virtual ~RunSink() = default;
  virtual void runBegins(const RunStart& /*start*/) {}
  // Area `number` has a FILEAREA.<n> but is not listed (level, withheld, name).
  virtual void areaLeftOut(int /*number*/, const AreaRecord& /*record*/) {}
  virtual void areaBegins(const AreaInfo& /*area*/) {}
  virtual void entry(const Entry& /*entry*/) {}
  virtual void areaEnds(const AreaInfo& /*area*/, const AreaTally& /*tally*/) {}
  virtual void runEnds(const RunEnd& /*end*/) {}
};

// Hands every event to each of `sinks` in turn.
class SinkFan final : public RunSink {
 public:
  void add(RunSink& sink) { sinks_.push_back(&sink); }
  bool empty() const { return sinks_.empty(); }

  void runBegins(const RunStart& start) override {
    for (RunSink* sink : sinks_) sink->runBegins(start);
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
  void runEnds(const RunEnd& end) override {
    for (RunSink* sink : sinks_) sink->runEnds(end);
  }

 private:
  std::vector<RunSink*> sinks_;
};

}  // namespace dorantek
