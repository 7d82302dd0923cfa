#include "app/outputs.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/deferredrenames.h"
#include "core/stop.h"
#include "lists/outputguard.h"
#include "outputs/atomfeed.h"
#include "outputs/healthjson.h"
#include "outputs/healthreport.h"
#include "outputs/htmlpage.h"
#include "outputs/jsoncatalogue.h"
#include "outputs/site.h"
#include "outputs/sitemanifest.h"
#include "outputs/sitepaging.h"
#include "outputs/stagedoutput.h"
#include "outputs/utf8lists.h"
#include "outputs/ziparchive.h"
#include "platform/dospath.h"
#include "run/threadedsinks.h"

namespace dorantek {

namespace {

// A file that an output writes, renames or removes.
struct PlannedFile {
  std::string path;
  PathKind kind = PathKind::kHost;
  std::string description;  // as a clash names it: "the output page.html"
  bool temporary = false;   // there only while the run writes its output
  bool directory = false;   // a directory the output makes
};

// One output file as the command line names it, and every file it touches.
struct PlannedOutput {
  std::string name;
  std::vector<PlannedFile> files;
  bool inMadeDirectory = false;  // in a directory the run makes (UTF-8 lists, the site)
};

// An output written under its temporary name and renamed at the end.
PlannedOutput staged(std::string path, PathKind kind) {
  PlannedOutput output{path, {}};
  std::string temporary = temporaryPathOf(path, kind);
  output.files.push_back({path, kind, "the output " + path});
  output.files.push_back({temporary, kind, "the temporary file " + temporary, true});
  return output;
}

// Every file the outputs of `options` touch, output by output in the order they
// are created.
std::vector<PlannedOutput> planOutputs(const Options& options, const ListConfig& config,
                                       const AreaSet& areas) {
  std::vector<PlannedOutput> plan;
  // An output on the standard output touches no file.
  const auto onFile = [](const std::string& path) { return !path.empty() && path != "-"; };
  // The UTF-8 lists' directory first: no output may be a file where it is to be.
  if (!options.utf8Directory.empty()) {
    const std::string& directory = options.utf8Directory;
    plan.push_back({directory,
                    {{directory, PathKind::kHost, "the directory of the UTF-8 lists " + directory,
                      false, true}}});
  }
  if (onFile(options.reportPath)) {
    plan.push_back(staged(options.reportPath, PathKind::kHost));
    plan.back().files.front().description = "the report " + options.reportPath;
  }
  if (!options.utf8Directory.empty()) {
    for (const std::string* list : {&config.allFilesPath, &config.newFilesPath, &config.summaryPath,
                                    &config.directoryListPath}) {
      if (list == &config.newFilesPath && !config.newFilesOn) continue;
      plan.push_back(staged(utf8ListPath(options.utf8Directory, *list), PathKind::kHost));
      plan.back().inMadeDirectory = true;
    }
  }
  if (onFile(options.htmlPath)) {
    PlannedOutput page = staged(options.htmlPath, PathKind::kHost);
    const std::string sections = HtmlPage::sectionsPathOf(options.htmlPath);
    page.files.push_back({sections, PathKind::kHost, "the temporary file " + sections, true});
    plan.push_back(std::move(page));
  }
  if (!options.siteDirectory.empty()) {
    const std::string& directory = options.siteDirectory;
    plan.push_back(
        {directory,
         {{directory, PathKind::kHost, "the directory of the site " + directory, false, true}}});
    // Its fixed files and the first page of each area the board may list; the
    // further pages are named as the first is.
    std::vector<std::string> names = {"index.html", siteNewPage(1), "site.css", "site.js",
                                      std::string(kSiteManifest)};
    for (int area = 1; area <= kMaxArea; ++area) {
      if (areas.isMarked(area)) names.push_back(siteAreaPage(area, 1));
    }
    for (const std::string& name : names) {
      plan.push_back(staged(joinHostPath(directory, name), PathKind::kHost));
      plan.back().inMadeDirectory = true;
    }
  }
  if (onFile(options.jsonPath)) plan.push_back(staged(options.jsonPath, PathKind::kHost));
  if (onFile(options.atomPath)) plan.push_back(staged(options.atomPath, PathKind::kHost));
  if (options.zip) {
    for (const std::string& archive : zipArchivePaths(config)) {
      plan.push_back(staged(archive, PathKind::kDos));
    }
  }
  return plan;
}

// The directory part of an identity of a file not there yet whose directory is
// missing too ("u8" of "u8/all.txt"), or nothing when its directory exists.
std::string_view missingDirectoryOf(const HostIdentity& identity) {
  const std::size_t slash = identity.newName.rfind('/');
  if (slash == std::string::npos) return {};
  return std::string_view(identity.newName).substr(0, slash);
}

// Stops the run when a file of the planned outputs is an input, a list, or a
// file of an output planned before it, or an existing directory; then, when an
// output's directory does not exist (but for the UTF-8 lists in the directory
// they make), with error 3 as its create would. The lists are not created yet:
// those that exist are known by their file numbers, the others by where they
// will be. Returns the host's identities of the files the run writes: the lists,
// the outputs and their temporary files.
std::vector<HealthAudit::OwnFile> refuseClashes(Platform& platform, const Options& options,
                                                const ListConfig& config, const AreaSet& areas) {
  std::vector<HealthAudit::OwnFile> own;
  const auto lastName = [](const std::string& path, const char* separators) {
    const std::size_t at = path.find_last_of(separators);
    return at == std::string::npos ? path : path.substr(at + 1);
  };
  FileSystem& fileSystem = platform.fileSystem;
  const std::vector<PlannedOutput> plan = planOutputs(options, config, areas);
  if (plan.empty() && options.reportPath.empty()) return own;
  std::vector<std::pair<const std::string*, std::optional<HostIdentity>>> lists;
  for (const std::string* list : {&config.allFilesPath, &config.newFilesPath, &config.summaryPath,
                                  &config.directoryListPath}) {
    if (list == &config.newFilesPath && !config.newFilesOn) continue;
    lists.emplace_back(list, fileSystem.identify(*list));
    if (!lists.back().second) continue;
    HealthAudit::OwnFile file{*lists.back().second, lastName(*list, "/\\:")};
    // For the report, a list is written anew under its name, which its
    // directory holds throughout: known by the two, whatever file the name
    // stands for.
    const std::optional<std::string> host =
        file.identity.newName.empty() && !options.reportPath.empty() ? fileSystem.hostPathOf(*list)
                                                                     : std::nullopt;
    if (const std::size_t slash = host ? host->find_last_of("/\\") : std::string::npos;
        slash != std::string::npos) {
      const auto folder =
          fileSystem.identifyHost(slash == 0 ? host->substr(0, 1) : host->substr(0, slash));
      if (folder && folder->isDirectory) {
        file.name = host->substr(slash + 1);
        file.identity = HostIdentity{folder->device, folder->number, foldCase(file.name)};
      }
    }
    own.push_back(std::move(file));
  }
  if (plan.empty()) return own;
  OutputGuard guard(platform, config, areas);
  for (const auto& [list, identity] : lists) guard.learn("the list " + *list, identity);
  std::vector<std::vector<std::optional<HostIdentity>>> identified;
  for (const PlannedOutput& output : plan) {
    std::vector<std::optional<HostIdentity>>& identities = identified.emplace_back();
    for (const PlannedFile& file : output.files) {
      identities.push_back(file.kind == PathKind::kHost ? fileSystem.identifyHost(file.path)
                                                        : fileSystem.identify(file.path));
      const std::optional<HostIdentity>& identity = identities.back();
      guard.refuseKnown(identity, file.path, output.name);
      if (identity && identity->isDirectory != file.directory && identity->newName.empty() &&
          !identity->isCharacterDevice) {
        platform.console.write(
            file.path + (file.directory ? " is a file, not a directory.\n" : " is a directory.\n"));
        ioFailureStop(kAccessDenied, "create " + output.name);
      }
    }
    for (std::size_t i = 0; i < output.files.size(); ++i) {
      guard.learn(output.files[i].description, identities[i]);
      const PlannedFile& file = output.files[i];
      if (file.directory || !identities[i]) continue;
      own.push_back({*identities[i],
                     lastName(file.path, file.kind == PathKind::kHost ? "/\\" : "/\\:"),
                     file.temporary});
      if (!file.temporary) continue;
      // One left by a stopped run is made anew: known by where it is as well.
      if (file.kind != PathKind::kHost || !identities[i]->newName.empty()) continue;
      const std::size_t slash = file.path.find_last_of("/\\");
      const std::string directory = slash == std::string::npos ? std::string(".")
                                    : slash == 0               ? file.path.substr(0, 1)
                                                               : file.path.substr(0, slash);
      if (const auto folder = fileSystem.identifyHost(directory); folder && folder->isDirectory) {
        own.push_back({HostIdentity{folder->device, folder->number, file.path.substr(slash + 1),
                                    false, false},
                       file.path.substr(slash + 1), true});
      }
    }
  }
  // The directories the run makes (the UTF-8 lists', the site's) in a directory
  // that exists.
  std::vector<HostIdentity> made;
  for (std::size_t n = 0; n < plan.size(); ++n) {
    if (!plan[n].files.front().directory) continue;
    const std::optional<HostIdentity>& directory = identified[n].front();
    if (directory && !directory->newName.empty() && missingDirectoryOf(*directory).empty()) {
      made.push_back(*directory);
    }
  }
  const auto inMade = [&](const HostIdentity& identity, std::string_view missing) {
    for (const HostIdentity& directory : made) {
      if (directory.device == identity.device && directory.number == identity.number &&
          directory.newName == missing) {
        return true;
      }
    }
    return false;
  };
  for (std::size_t n = 0; n < plan.size(); ++n) {
    for (const std::optional<HostIdentity>& identity : identified[n]) {
      if (!identity) continue;
      const std::string_view missing = missingDirectoryOf(*identity);
      if (missing.empty()) continue;
      if (plan[n].inMadeDirectory && inMade(*identity, missing)) continue;
      ioFailureStop(kPathNotFound, "create " + plan[n].name);
    }
  }
  return own;
}

// Owns the further outputs and tells each of them every event on a thread of
// its own (an output that reads another's findings on the same thread).
class OutputSet final : public RunSink {
 public:
  // Adds outputs told their events in turn on one thread of their own.
  void add(std::vector<std::unique_ptr<RunSink>> group,
           RunEndsOn runEndsOn = RunEndsOn::kOwnThread) {
    std::vector<RunSink*> sinks;
    for (auto& sink : group) {
      sinks.push_back(sink.get());
      owned_.push_back(std::move(sink));
    }
    threaded_.addGroup(std::move(sinks), runEndsOn);
  }
  void add(std::unique_ptr<RunSink> sink, RunEndsOn runEndsOn = RunEndsOn::kOwnThread) {
    std::vector<std::unique_ptr<RunSink>> group;
    group.push_back(std::move(sink));
    add(std::move(group), runEndsOn);
  }
  // Keeps `section` for as long as the outputs live.
  CatalogueSection& keep(std::unique_ptr<CatalogueSection> section) {
    sections_.push_back(std::move(section));
    return *sections_.back();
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
  void streamEnds() override { threaded_.streamEnds(); }
  void listsComplete(const RunEnd& end) override { threaded_.listsComplete(end); }
  void runEnds(const RunEnd& end) override { threaded_.runEnds(end); }
  bool wantsListBytes() const override { return threaded_.wantsListBytes(); }

 private:
  std::vector<std::unique_ptr<RunSink>> owned_;
  std::vector<std::unique_ptr<CatalogueSection>> sections_;
  // Declared last: its threads are stopped before the outputs go away.
  ThreadedSinks threaded_;
};

}  // namespace

std::unique_ptr<RunSink> makeOutputs(Platform& platform, const Options& options,
                                     const ListConfig& config, const AreaSet& areas) {
  std::vector<HealthAudit::OwnFile> own = refuseClashes(platform, options, config, areas);
  auto outputs = std::make_unique<OutputSet>();
  FileSystem& fileSystem = platform.fileSystem;
  // The download links resolve paths without a drive as the look-ups do.
  DownloadLinks downloads = options.downloadLinks;
  if (!downloads.empty()) {
    if (const auto current = fileSystem.currentDirectory()) downloads.setCurrentDirectory(*current);
  }
  const bool report = !options.reportPath.empty();
  const bool catalogue = !options.jsonPath.empty();
  // An output on the standard output is written there by the run's own thread,
  // at the run's end.
  Console* standardOutput = &platform.console;
  const auto endsOn = [](std::initializer_list<const std::string*> paths) {
    for (const std::string* path : paths) {
      if (*path == "-") return RunEndsOn::kCallingThread;
    }
    return RunEndsOn::kOwnThread;
  };
  // The audit comes before every output that reads its findings, on the same
  // thread: the report, and the catalogue when both are asked for, which writes
  // the findings at the run's end, once the audit has been told of it. Without
  // the report no audit runs, and the catalogue is as ever.
  if (report) {
    auto audit = std::make_unique<HealthAudit>(fileSystem);
    // The lists and outputs written into an area's directory are the run's own,
    // there or not, and of a size the run changes while it takes stock.
    audit->ownFiles(std::move(own));
    HealthAudit& findings = *audit;
    std::vector<std::unique_ptr<RunSink>> group;
    group.push_back(std::move(audit));
    group.push_back(std::make_unique<HealthReport>(platform, findings, options.reportPath));
    if (catalogue) {
      auto json = std::make_unique<JsonCatalogue>(fileSystem, options.jsonPath, standardOutput);
      json->addSection(outputs->keep(std::make_unique<HealthSection>(findings)));
      group.push_back(std::move(json));
    }
    outputs->add(std::move(group), endsOn({&options.reportPath, &options.jsonPath}));
  }
  if (!options.utf8Directory.empty()) {
    outputs->add(std::make_unique<Utf8Lists>(fileSystem, options.utf8Directory));
  }
  if (!options.htmlPath.empty()) {
    outputs->add(std::make_unique<HtmlPage>(fileSystem, options.htmlPath, areas.markedCount(),
                                            standardOutput, downloads, options.title),
                 endsOn({&options.htmlPath}));
  }
  if (!options.siteDirectory.empty()) {
    SiteSettings site{options.siteDirectory, options.title, {}, downloads};
    // A stale page goes only once the run is published.
    if (auto* publishing = dynamic_cast<DeferredRenames*>(&fileSystem)) {
      site.removeWhenPublished = [publishing](const std::string& path) {
        publishing->removeHostWhenPublished(path);
      };
    } else {
      site.removeWhenPublished = [&fileSystem](const std::string& path) {
        fileSystem.removeHost(path);
      };
    }
    outputs->add(std::make_unique<Site>(fileSystem, std::move(site)));
  }
  if (catalogue && !report) {
    outputs->add(std::make_unique<JsonCatalogue>(fileSystem, options.jsonPath, standardOutput),
                 endsOn({&options.jsonPath}));
  }
  if (!options.atomPath.empty()) {
    outputs->add(std::make_unique<AtomFeed>(
                     platform, AtomSettings{options.atomPath, options.baseUrl, options.htmlPath,
                                            options.siteDirectory, options.title, downloads}),
                 endsOn({&options.atomPath}));
  }
  // Last: the archives are finished from the finished classic lists; what they
  // cannot hold is said on the console, by the run's own thread.
  if (options.zip) {
    outputs->add(std::make_unique<ZipArchives>(platform, config), RunEndsOn::kCallingThread);
  }
  if (outputs->empty()) return nullptr;
  return outputs;
}

}  // namespace dorantek
