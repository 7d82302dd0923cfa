#include "app/outputs.h"

#include <string>
#include <utility>
#include <vector>

#include "lists/outputguard.h"
#include "outputs/atomfeed.h"
#include "outputs/healthjson.h"
#include "outputs/healthreport.h"
#include "outputs/htmlpage.h"
#include "outputs/jsoncatalogue.h"
#include "outputs/stagedoutput.h"
#include "outputs/utf8lists.h"
#include "outputs/ziparchive.h"

namespace dorantek {

namespace {

// A file that an output writes, renames or removes.
struct PlannedFile {
  std::string path;
  PathKind kind = PathKind::kHost;
  std::string description;  // as a clash names it: "the output page.html"
};

// One output file as the command line names it, and every file it touches.
struct PlannedOutput {
  std::string name;
  std::vector<PlannedFile> files;
};

// An output written under its temporary name and renamed at the end.
PlannedOutput staged(std::string path, PathKind kind) {
  PlannedOutput output{path, {}};
  std::string temporary = temporaryPathOf(path);
  output.files.push_back({path, kind, "the output " + path});
  output.files.push_back({temporary, kind, "the temporary file " + temporary});
  return output;
}

// Every file the outputs of `options` touch, output by output in the order they
// are created.
std::vector<PlannedOutput> planOutputs(const Options& options, const ListConfig& config) {
  std::vector<PlannedOutput> plan;
  if (!options.reportPath.empty() && options.reportPath != "-") {
    // Written in place, without a temporary file.
    plan.push_back({options.reportPath,
                    {{options.reportPath, PathKind::kHost, "the report " + options.reportPath}}});
  }
  if (!options.utf8Directory.empty()) {
    for (const std::string* list : {&config.allFilesPath, &config.newFilesPath, &config.summaryPath,
                                    &config.directoryListPath}) {
      if (list == &config.newFilesPath && !config.newFilesOn) continue;
      plan.push_back(staged(utf8ListPath(options.utf8Directory, *list), PathKind::kHost));
    }
  }
  if (!options.htmlPath.empty()) {
    PlannedOutput page = staged(options.htmlPath, PathKind::kHost);
    const std::string sections = HtmlPage::sectionsPathOf(options.htmlPath);
    page.files.push_back({sections, PathKind::kHost, "the temporary file " + sections});
    plan.push_back(std::move(page));
  }
  if (!options.jsonPath.empty()) plan.push_back(staged(options.jsonPath, PathKind::kHost));
  if (!options.atomPath.empty()) plan.push_back(staged(options.atomPath, PathKind::kHost));
  if (options.zip) {
    for (const std::string& archive : zipArchivePaths(config)) {
      plan.push_back(staged(archive, PathKind::kDos));
    }
  }
  return plan;
}

// Stops the run when a file of the planned outputs is an input, a list, or a
// file of an output planned before it. The lists are not created yet: those that
// exist are known by their file numbers, the others by where they will be.
void refuseClashes(Platform& platform, const Options& options, const ListConfig& config,
                   const AreaSet& areas) {
  const std::vector<PlannedOutput> plan = planOutputs(options, config);
  if (plan.empty()) return;
  FileSystem& fileSystem = platform.fileSystem;
  OutputGuard guard(platform, config, areas);
  for (const std::string* list : {&config.allFilesPath, &config.newFilesPath, &config.summaryPath,
                                  &config.directoryListPath}) {
    if (list == &config.newFilesPath && !config.newFilesOn) continue;
    guard.learn("the list " + *list, fileSystem.identify(*list));
  }
  for (const PlannedOutput& output : plan) {
    std::vector<std::optional<HostIdentity>> identities;
    for (const PlannedFile& file : output.files) {
      identities.push_back(file.kind == PathKind::kHost ? fileSystem.identifyHost(file.path)
                                                        : fileSystem.identify(file.path));
      guard.refuseKnown(identities.back(), file.path, output.name);
    }
    for (std::size_t i = 0; i < output.files.size(); ++i) {
      guard.learn(output.files[i].description, identities[i]);
    }
  }
}

// Owns the further outputs and hands each event to all of them in turn.
class OutputSet final : public RunSink {
 public:
  void add(std::unique_ptr<RunSink> sink) {
    fan_.add(*sink);
    owned_.push_back(std::move(sink));
  }
  // Keeps `section` for as long as the outputs live.
  CatalogueSection& keep(std::unique_ptr<CatalogueSection> section) {
    sections_.push_back(std::move(section));
    return *sections_.back();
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
  std::vector<std::unique_ptr<CatalogueSection>> sections_;
  SinkFan fan_;
};

}  // namespace

std::unique_ptr<RunSink> makeOutputs(Platform& platform, const Options& options,
                                     const ListConfig& config, const AreaSet& areas) {
  refuseClashes(platform, options, config, areas);
  auto outputs = std::make_unique<OutputSet>();
  FileSystem& fileSystem = platform.fileSystem;
  // The audit comes before every output that reads its findings.
  HealthAudit* audit = nullptr;
  if (!options.reportPath.empty()) {
    auto owned = std::make_unique<HealthAudit>(fileSystem);
    audit = owned.get();
    outputs->add(std::move(owned));
    outputs->add(std::make_unique<HealthReport>(platform, *audit, options.reportPath));
  }
  if (!options.utf8Directory.empty()) {
    outputs->add(std::make_unique<Utf8Lists>(fileSystem, options.utf8Directory));
  }
  if (!options.htmlPath.empty()) {
    outputs->add(std::make_unique<HtmlPage>(fileSystem, options.htmlPath));
  }
  // With the report, the catalogue carries its findings too: the catalogue
  // writes them at the run's end, when the audit, added before it, has been told
  // of it. Without the report no audit runs, and the catalogue is as ever.
  if (!options.jsonPath.empty()) {
    auto catalogue = std::make_unique<JsonCatalogue>(fileSystem, options.jsonPath);
    if (audit != nullptr)
      catalogue->addSection(outputs->keep(std::make_unique<HealthSection>(*audit)));
    outputs->add(std::move(catalogue));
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
