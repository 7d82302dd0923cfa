#include "app/outputs.h"

#include <vector>

#include "outputs/atomfeed.h"
#include "outputs/healthreport.h"
#include "outputs/htmlpage.h"
#include "outputs/jsoncatalogue.h"
#include "outputs/utf8lists.h"
#include "outputs/ziparchive.h"
#include "run/threadedsinks.h"

namespace dorantek {

namespace {

// Owns the further outputs and tells each of them every event on a thread of
// its own (an output that reads another's findings on the same thread).
class OutputSet final : public RunSink {
 public:
  void add(std::unique_ptr<RunSink> sink, RunEndsOn runEndsOn = RunEndsOn::kOwnThread) {
    threaded_.addGroup({sink.get()}, runEndsOn);
    owned_.push_back(std::move(sink));
  }
  void add(std::unique_ptr<RunSink> first, std::unique_ptr<RunSink> second, RunEndsOn runEndsOn) {
    threaded_.addGroup({first.get(), second.get()}, runEndsOn);
    owned_.push_back(std::move(first));
    owned_.push_back(std::move(second));
  }
  bool empty() const { return owned_.empty(); }

  void runBegins(const RunStart& start) override { threaded_.runBegins(start); }
  void listWritten(ClassicList list, std::string_view bytes) override {
    threaded_.listWritten(list, bytes);
  }
  void areaLeftOut(int number, const AreaRecord& record) override {
    threaded_.areaLeftOut(number, record);
  }
  void areaBegins(const AreaInfo& area) override { threaded_.areaBegins(area); }
  void entry(const Entry& entry) override { threaded_.entry(entry); }
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override {
    threaded_.areaEnds(area, tally);
  }
  void runEnds(const RunEnd& end) override { threaded_.runEnds(end); }
  bool wantsListBytes() const override { return threaded_.wantsListBytes(); }

 private:
  std::vector<std::unique_ptr<RunSink>> owned_;
  // Declared last: its threads are stopped before the outputs go away.
  ThreadedSinks threaded_;
};

}  // namespace

std::unique_ptr<RunSink> makeOutputs(Platform& platform, const Options& options) {
  auto outputs = std::make_unique<OutputSet>();
  FileSystem& fileSystem = platform.fileSystem;
  // The audit comes before every output that reads its findings.
  if (!options.reportPath.empty()) {
    auto audit = std::make_unique<HealthAudit>(fileSystem);
    auto report = std::make_unique<HealthReport>(platform, *audit, options.reportPath);
    // A report on the standard output is written by the run's own thread.
    outputs->add(std::move(audit), std::move(report),
                 options.reportPath == "-" ? RunEndsOn::kCallingThread : RunEndsOn::kOwnThread);
  }
  if (!options.utf8Directory.empty()) {
    outputs->add(std::make_unique<Utf8Lists>(fileSystem, options.utf8Directory));
  }
  if (!options.htmlPath.empty()) {
    outputs->add(std::make_unique<HtmlPage>(fileSystem, options.htmlPath));
  }
  // The health report, when it contributes its findings to the catalogue, shares
  // the catalogue's thread, ahead of it: the catalogue writes them at the run's
  // end, which the audit must have been told of first.
  if (!options.jsonPath.empty()) {
    outputs->add(std::make_unique<JsonCatalogue>(fileSystem, options.jsonPath));
  }
  if (!options.atomPath.empty()) {
    outputs->add(std::make_unique<AtomFeed>(
        platform, AtomSettings{options.atomPath, options.baseUrl, options.htmlPath}));
  }
  // Last: the archives are finished from the finished classic lists; what they
  // cannot hold is said on the console, by the run's own thread.
  if (options.zip) {
    outputs->add(std::make_unique<ZipArchives>(platform), RunEndsOn::kCallingThread);
  }
  if (outputs->empty()) return nullptr;
  return outputs;
}

}  // namespace dorantek
