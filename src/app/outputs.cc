#include "app/outputs.h"

#include <vector>

#include "outputs/atomfeed.h"
#include "outputs/healthreport.h"
#include "outputs/htmlpage.h"
#include "outputs/jsoncatalogue.h"
#include "outputs/utf8lists.h"
#include "outputs/ziparchive.h"

namespace dorantek {

namespace {

// Owns the further outputs and hands each event to all of them in turn.
class OutputSet final : public RunSink {
 public:
  void add(std::unique_ptr<RunSink> sink) {
    fan_.add(*sink);
    owned_.push_back(std::move(sink));
  }
  bool empty() const { return owned_.empty(); }

  void runBegins(const RunStart& start) override { fan_.runBegins(start); }
  void areaLeftOut(int number, const AreaRecord& record) override {
    fan_.areaLeftOut(number, record);
  }
  void areaBegins(const AreaInfo& area) override { fan_.areaBegins(area); }
  void entry(const Entry& entry) override { fan_.entry(entry); }
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override {
    fan_.areaEnds(area, tally);
  }
  void runEnds(const RunEnd& end) override { fan_.runEnds(end); }

 private:
  std::vector<std::unique_ptr<RunSink>> owned_;
  SinkFan fan_;
};

}  // namespace

std::unique_ptr<RunSink> makeOutputs(Platform& platform, const Options& options) {
  auto outputs = std::make_unique<OutputSet>();
  FileSystem& fileSystem = platform.fileSystem;
  // The audit comes before every output that reads its findings.
  if (!options.reportPath.empty()) {
    auto audit = std::make_unique<HealthAudit>(fileSystem);
    auto report = std::make_unique<HealthReport>(platform, *audit, options.reportPath);
    outputs->add(std::move(audit));
    outputs->add(std::move(report));
  }
  if (!options.utf8Directory.empty()) {
    outputs->add(std::make_unique<Utf8Lists>(fileSystem, options.utf8Directory));
  }
  if (!options.htmlPath.empty()) {
    outputs->add(std::make_unique<HtmlPage>(fileSystem, options.htmlPath));
  }
  // The health report, when it contributes its findings to the catalogue, is
  // added before it: the catalogue writes them at the run's end, when every
  // output added earlier has been told of it.
  if (!options.jsonPath.empty()) {
    outputs->add(std::make_unique<JsonCatalogue>(fileSystem, options.jsonPath));
  }
  if (!options.atomPath.empty()) {
    outputs->add(std::make_unique<AtomFeed>(
        platform, AtomSettings{options.atomPath, options.baseUrl, options.htmlPath}));
  }
  // Last: the archives are made from the finished classic lists.
  if (options.zip) outputs->add(std::make_unique<ZipArchives>(platform));
  if (outputs->empty()) return nullptr;
  return outputs;
}

}  // namespace dorantek
