#include "app/outputs.h"

#include <utility>

#include "outputs/jsoncatalogue.h"
#include "run/threadedsinks.h"

namespace dorantek {

namespace {

// The outputs told by the writer, then the set of those told on threads.
class RunOutputs final : public RunSink {
 public:
  // The threads stop before the outputs on the writer go, whose results the
  // outputs on threads may be reading.
  ~RunOutputs() override {
    while (!owned_.empty()) owned_.pop_back();
  }

  void addOnWriter(std::unique_ptr<RunSink> sink) {
    fan_.add(*sink);
    owned_.push_back(std::move(sink));
  }
  void addThreaded(std::unique_ptr<ThreadedSinks> threaded) {
    fan_.add(*threaded);
    owned_.push_back(std::move(threaded));
  }
  bool empty() const { return fan_.empty(); }

  void runBegins(const RunStart& start) override { fan_.runBegins(start); }
  void listWritten(ClassicList list, std::string_view bytes) override {
    fan_.listWritten(list, bytes);
  }
  void areaLeftOut(int number, const AreaRecord& record) override {
    fan_.areaLeftOut(number, record);
  }
  void areaBegins(const AreaInfo& area) override { fan_.areaBegins(area); }
  void entry(const Entry& entry) override { fan_.entry(entry); }
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override {
    fan_.areaEnds(area, tally);
  }
  void streamEnds() override { fan_.streamEnds(); }
  void runEnds(const RunEnd& end) override { fan_.runEnds(end); }
  bool wantsListBytes() const override { return fan_.wantsListBytes(); }

 private:
  std::vector<std::unique_ptr<RunSink>> owned_;
  SinkFan fan_;
};

}  // namespace

PlannedOutputs planOutputs(Publication& publication, const Options& options,
                           const ListConfig& config, const AreaSet& areas) {
  PlannedOutputs planned;
  for (const OptionRow* row : outputsAskedFor(options)) {
    planned.emplace_back(row, row->output->plan(options, config, areas, publication));
  }
  return planned;
}

std::unique_ptr<RunSink> makeOutputs(Platform& platform, Publication& publication,
                                     const Options& options, const ListConfig& config,
                                     const AreaSet& areas, const ListFiles& lists,
                                     const PlannedOutputs& planned) {
  if (planned.empty()) return nullptr;
  // Each group is told every event on a thread of its own (an output that
  // reads another's findings joins that one's group), but for those that the
  // writer tells itself, first.
  auto outputs = std::make_unique<RunOutputs>();
  auto threaded = std::make_unique<ThreadedSinks>();
  OutputMaking making{platform, publication, options, config, areas, lists};
  making.ownFiles = publication.ownFiles();
  const auto filesOf = [&planned](const OptionRow* row) -> const std::vector<PlannedId>& {
    for (const auto& [planning, files] : planned) {
      if (planning == row) return files;
    }
    static const std::vector<PlannedId> kNone;
    return kNone;
  };
  for (const OutputGroup& group : groupOutputs(options)) {
    std::vector<std::unique_ptr<RunSink>> sinks;
    for (const OptionRow* row : group.rows) row->output->make(making, filesOf(row), sinks);
    if (group.onWriter) {
      for (std::unique_ptr<RunSink>& sink : sinks) outputs->addOnWriter(std::move(sink));
      continue;
    }
    threaded->addOwnedGroup(std::move(sinks), group.endsOnCallingThread ? RunEndsOn::kCallingThread
                                                                        : RunEndsOn::kOwnThread);
  }
  if (!threaded->empty()) {
    threaded->noteEntries(making.entryNotes);
    outputs->addThreaded(std::move(threaded));
  }
  if (outputs->empty()) return nullptr;
  return outputs;
}

}  // namespace dorantek
