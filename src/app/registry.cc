#include "app/registry.h"

#include <optional>
#include <utility>

#include "app/deferredrenames.h"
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

namespace dorantek {

PlannedOutput stagedOutput(std::string path, PathKind kind) {
  PlannedOutput output{path, {}};
  std::string temporary = temporaryPathOf(path, kind);
  output.files.push_back({path, kind, "the output " + path});
  output.files.push_back({temporary, kind, "the temporary file " + temporary, true});
  return output;
}

bool OptionRow::isSet(const Options& options) const {
  if (flag != nullptr) return options.*flag;
  if (text != nullptr) return !(options.*text).empty();
  return count != nullptr && options.*count != 0;
}

bool OptionRow::isNamed(std::string_view spelling) const {
  if (spelling == name) return true;
  for (const std::string_view other : also) {
    if (!other.empty() && spelling == other) return true;
  }
  return false;
}

namespace {

// Where the files can be downloaded from, with paths without a drive resolved
// as the look-ups resolve them, and the directories spelled as on disk.
DownloadLinks downloadsOf(OutputMaking& making) {
  DownloadLinks downloads = making.options.downloadLinks;
  if (!downloads.empty()) {
    FileSystem& fileSystem = making.platform.fileSystem;
    if (const auto current = fileSystem.currentDirectory()) {
      downloads.setCurrentDirectory(*current);
    }
    downloads.setHostSpelling(
        [&fileSystem](std::string_view dosDirectory) -> std::optional<std::string> {
          if (auto directory = fileSystem.hostDirectoryOf(dosDirectory)) {
            return std::move(directory->path);
          }
          return std::nullopt;
        });
  }
  return downloads;
}

// --utf8: the four lists in UTF-8, in a directory of their own. The directory
// is planned first: no output may be a file where it is to be.
const FurtherOutput kUtf8Lists{
    .plan =
        [](const Options& options, const ListConfig& config, const AreaSet&,
           std::vector<PlannedOutput>& plan) {
          const std::string& directory = options.utf8Directory;
          plan.push_back({directory,
                          {{directory, PathKind::kHost,
                            "the directory of the UTF-8 lists " + directory, false, true}}});
          plan.back().plannedFirst = true;
          for (const ListFile& list : config.lists()) {
            plan.push_back(stagedOutput(utf8ListPath(directory, list.path), PathKind::kHost));
            plan.back().inMadeDirectory = true;
          }
        },
    .make =
        [](OutputMaking& making, std::vector<std::unique_ptr<RunSink>>& group) {
          group.push_back(std::make_unique<Utf8Lists>(making.platform.fileSystem,
                                                      making.options.utf8Directory));
        },
};

// --html: one page, and the file of its sections while it is written.
const FurtherOutput kHtmlPage{
    .plan =
        [](const Options& options, const ListConfig&, const AreaSet&,
           std::vector<PlannedOutput>& plan) {
          if (options.htmlPath == kStandardOutput) return;
          PlannedOutput page = stagedOutput(options.htmlPath, PathKind::kHost);
          const std::string sections = HtmlPage::sectionsPathOf(options.htmlPath);
          page.files.push_back({sections, PathKind::kHost, "the temporary file " + sections, true});
          plan.push_back(std::move(page));
        },
    .make =
        [](OutputMaking& making, std::vector<std::unique_ptr<RunSink>>& group) {
          group.push_back(std::make_unique<HtmlPage>(
              making.platform.fileSystem, making.options.htmlPath, making.areas.markedCount(),
              making.standardOutput, downloadsOf(making), making.options.title));
        },
};

// --site: its directory, its fixed files and the first page of each area the
// board may list; the further pages are named as the first is.
const FurtherOutput kSite{
    .plan =
        [](const Options& options, const ListConfig&, const AreaSet& areas,
           std::vector<PlannedOutput>& plan) {
          const std::string& directory = options.siteDirectory;
          plan.push_back({directory,
                          {{directory, PathKind::kHost, "the directory of the site " + directory,
                            false, true}}});
          std::vector<std::string> names = {"index.html", siteNewPage(1), "site.css", "site.js",
                                            std::string(kSiteManifest)};
          for (int area = 1; area <= kMaxArea; ++area) {
            if (areas.isMarked(area)) names.push_back(siteAreaPage(area, 1));
          }
          for (const std::string& name : names) {
            plan.push_back(stagedOutput(joinHostPath(directory, name), PathKind::kHost));
            plan.back().inMadeDirectory = true;
          }
        },
    .make =
        [](OutputMaking& making, std::vector<std::unique_ptr<RunSink>>& group) {
          FileSystem& fileSystem = making.platform.fileSystem;
          SiteSettings site{making.options.siteDirectory,
                            making.options.title,
                            {},
                            downloadsOf(making),
                            making.platform.helpers};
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
          group.push_back(std::make_unique<Site>(fileSystem, std::move(site)));
        },
};

// --json: with the report on, it runs beside the audit and carries its
// findings, written once the audit has been told of the run's end.
const FurtherOutput kJsonCatalogue{
    .thread = OutputThread::kJoinsFindings,
    .plan =
        [](const Options& options, const ListConfig&, const AreaSet&,
           std::vector<PlannedOutput>& plan) {
          if (options.jsonPath == kStandardOutput) return;
          plan.push_back(stagedOutput(options.jsonPath, PathKind::kHost));
        },
    .make =
        [](OutputMaking& making, std::vector<std::unique_ptr<RunSink>>& group) {
          auto json = std::make_unique<JsonCatalogue>(
              making.platform.fileSystem, making.options.jsonPath, making.standardOutput);
          if (making.findings != nullptr) {
            json->addSection(std::make_unique<HealthSection>(*making.findings));
          }
          group.push_back(std::move(json));
        },
};

// --atom: the feed links to the page when both are published.
const FurtherOutput kAtomFeed{
    .plan =
        [](const Options& options, const ListConfig&, const AreaSet&,
           std::vector<PlannedOutput>& plan) {
          if (options.atomPath == kStandardOutput) return;
          plan.push_back(stagedOutput(options.atomPath, PathKind::kHost));
        },
    .make =
        [](OutputMaking& making, std::vector<std::unique_ptr<RunSink>>& group) {
          const Options& options = making.options;
          group.push_back(std::make_unique<AtomFeed>(
              making.platform,
              AtomSettings{options.atomPath, options.baseUrl, options.htmlPath,
                           options.siteDirectory, options.title, downloadsOf(making)}));
        },
};

// --zip: the archives are finished from the finished classic lists; what they
// cannot hold is said on the console, by the run's own thread.
const FurtherOutput kZipArchives{
    .endsOnCallingThread = true,
    .plan =
        [](const Options&, const ListConfig& config, const AreaSet&,
           std::vector<PlannedOutput>& plan) {
          for (const std::string& archive : zipArchivePaths(config)) {
            plan.push_back(stagedOutput(archive, PathKind::kDos));
          }
        },
    .make =
        [](OutputMaking& making, std::vector<std::unique_ptr<RunSink>>& group) {
          group.push_back(std::make_unique<ZipArchives>(making.platform, making.config));
        },
};

// --report: the audit of the board and the report of its findings, on one
// thread that the outputs reading the findings join.
const FurtherOutput kHealthReport{
    .thread = OutputThread::kOpensFindings,
    .plan =
        [](const Options& options, const ListConfig&, const AreaSet&,
           std::vector<PlannedOutput>& plan) {
          if (options.reportPath == kStandardOutput) return;
          plan.push_back(stagedOutput(options.reportPath, PathKind::kHost));
          plan.back().files.front().description = "the report " + options.reportPath;
        },
    .make =
        [](OutputMaking& making, std::vector<std::unique_ptr<RunSink>>& group) {
          auto audit =
              std::make_unique<HealthAudit>(making.platform.fileSystem, making.platform.helpers);
          // The lists and outputs written into an area's directory are the
          // run's own, there or not, and of a size the run changes while it
          // takes stock.
          audit->ownFiles(std::move(making.ownFiles));
          making.findings = audit.get();
          group.push_back(std::move(audit));
          group.push_back(std::make_unique<HealthReport>(making.platform, *making.findings,
                                                         making.options.reportPath));
        },
};

const OptionRow kOptions[] = {
    {.name = "--jobs",
     .also = {"-j"},
     .value = OptionValue::kThreads,
     .count = &Options::jobs,
     .synopsis = "[--jobs N]",
     .label = "-j N, --jobs N",
     .help = "look files up with N threads (default: one per CPU)"},
    {.name = "--utf8",
     .value = OptionValue::kText,
     .text = &Options::utf8Directory,
     .synopsis = "[--utf8 DIR]",
     .label = "--utf8 DIR",
     .help = "also write the four lists in UTF-8 into DIR (made if needed)",
     .output = &kUtf8Lists},
    {.name = "--html",
     .value = OptionValue::kFile,
     .text = &Options::htmlPath,
     .synopsis = "[--html FILE]",
     .label = "--html FILE",
     .help = "also write the lists as one self-contained HTML page",
     .output = &kHtmlPage},
    {.name = "--site",
     .value = OptionValue::kText,
     .text = &Options::siteDirectory,
     .synopsis = "[--site DIR]",
     .label = "--site DIR",
     .help = "also write the lists as a web site into DIR (made if\n"
             "needed): index.html, pages of at most 1,000 files per\n"
             "area, new.html; a later run removes only its own pages",
     .output = &kSite},
    {.name = "--title",
     .value = OptionValue::kText,
     .text = &Options::title,
     .synopsis = "[--title TEXT]",
     .label = "--title TEXT",
     .help = "the board's name, for the page, the site and the feed"},
    {.name = "--json",
     .value = OptionValue::kFile,
     .text = &Options::jsonPath,
     .synopsis = "[--json FILE]",
     .label = "--json FILE",
     .help = "also write the run as one JSON document",
     .output = &kJsonCatalogue},
    {.name = "--atom",
     .value = OptionValue::kFile,
     .text = &Options::atomPath,
     .synopsis = "[--atom FILE [--base-url URL]]",
     .label = "--atom FILE",
     .help = "also write an Atom feed of the newest 500 new files",
     .output = &kAtomFeed},
    {.name = "--base-url",
     .value = OptionValue::kUrl,
     .text = &Options::baseUrl,
     .label = "--base-url URL",
     .help = "the address the outputs are published at (the feed's links)"},
    {.name = "--download-url",
     .value = OptionValue::kText,
     .take = [](Options& options, std::string_view value,
                std::string& why) { return options.downloadLinks.add(value, why); },
     .valueName = "DOSPREFIX=URL",
     .synopsis = "[--download-url DOSPREFIX=URL]...",
     .label = "--download-url DOSPREFIX=URL",
     .help = "link each file below DOS directory DOSPREFIX (C:\\FILES) to\n"
             "URL and the rest of its path, on the page, the site and in\n"
             "the feed; may be repeated, the longest matching prefix wins"},
    {.name = "--zip",
     .flag = &Options::zip,
     .synopsis = "[--zip]",
     .label = "--zip",
     .help = "also zip each list beside it: ALLFILES.TXT -> ALLFILES.ZIP",
     .output = &kZipArchives},
    {.name = "--report",
     .value = OptionValue::kFile,
     .text = &Options::reportPath,
     .synopsis = "[--report FILE]",
     .label = "--report FILE",
     .help = "also write a health report (UTF-8 text): lost files, files\n"
             "on disk that no list names, names that match only by\n"
             "case, files listed twice, and the areas left out",
     .output = &kHealthReport},
    {.name = "--help",
     .also = {"-h", "-?", "/?"},
     .flag = &Options::help,
     .endsParsing = true,
     .synopsis = "[--help | --version]"},
    {.name = "--version", .flag = &Options::version, .endsParsing = true},
};

}  // namespace

std::span<const OptionRow> optionTable() { return kOptions; }

std::vector<const OptionRow*> outputsAskedFor(const Options& options) {
  std::vector<const OptionRow*> rows;
  for (const bool opensFindings : {true, false}) {
    for (const OptionRow& row : optionTable()) {
      if (row.output != nullptr && row.isSet(options) &&
          (row.output->thread == OutputThread::kOpensFindings) == opensFindings) {
        rows.push_back(&row);
      }
    }
  }
  return rows;
}

std::vector<OutputGroup> groupOutputs(const Options& options) {
  std::vector<OutputGroup> groups;
  std::optional<std::size_t> findings;
  for (const OptionRow* row : outputsAskedFor(options)) {
    const OutputThread thread = row->output->thread;
    const bool inFindings = thread == OutputThread::kOpensFindings ||
                            (thread == OutputThread::kJoinsFindings && findings);
    if (!inFindings || !findings) groups.emplace_back();
    if (inFindings && !findings) findings = groups.size() - 1;
    OutputGroup& group = inFindings ? groups[*findings] : groups.back();
    group.rows.push_back(row);
    // An output on the standard output is written there by the run's own
    // thread, at the run's end.
    if (row->output->endsOnCallingThread ||
        (row->value == OptionValue::kFile && options.*row->text == kStandardOutput)) {
      group.endsOnCallingThread = true;
    }
  }
  return groups;
}

}  // namespace dorantek
