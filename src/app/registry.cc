#include "app/registry.h"

#include <optional>
#include <utility>

#include "outputs/announcement.h"
#include "outputs/atomfeed.h"
#include "outputs/healthjson.h"
#include "outputs/healthreport.h"
#include "outputs/htmlpage.h"
#include "outputs/jsoncatalogue.h"
#include "outputs/manifest.h"
#include "outputs/manifest/report.h"
#include "outputs/site.h"
#include "outputs/sitemanifest.h"
#include "outputs/sitepaging.h"
#include "outputs/utf8lists.h"
#include "outputs/ziparchive.h"

namespace dorantek {

// Tells whether the option holds a value other than its default, not whether it was given. A row
// that has only a take function, such as --download-url, reads as unset even after use; that does
// no harm to outputsAskedFor, as the row has no output.
bool OptionRow::isSet(const Options& options) const {
  if (flag != nullptr) return options.*flag;
  if (text != nullptr) return !(options.*text).empty();
  return count != nullptr && options.*count != 0;
}

// The spelling has to match exactly, case included; no abbreviation is accepted.
bool OptionRow::isNamed(std::string_view spelling) const {
  if (spelling == name) return true;
  for (const std::string_view other : also) {
    // Entries of also may be empty. Without the first test an empty argument would match such an
    // entry and be taken for that option.
    if (!other.empty() && spelling == other) return true;
  }
  return false;
}

namespace {

// In the files a row plans, where a list has none (the new-files list when it
// is off).
constexpr PlannedId kNoFile = static_cast<PlannedId>(-1);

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
          if (auto directory = hostDirectoryOf(fileSystem, dosDirectory)) {
            return std::move(directory->path);
          }
          return std::nullopt;
        });
  }
  return downloads;
}

// A file of an output as the command line names it, "-" the standard output.
std::vector<PlannedId> planOutputFile(Publication& publication, const std::string& path,
                                      std::string_view what = "the output ") {
  return {publication.planFile(path, std::string(what) + path)};
}

// --utf8: the four lists in UTF-8, in a directory of their own. The directory
// is checked first: no output may be a file where it is to be.
const FurtherOutput kUtf8Lists{
    .plan =
        [](const Options& options, const ListConfig& config, const AreaSet&,
           Publication& publication) {
          std::vector<PlannedId> files;
          for (const std::optional<PlannedId>& file :
               planUtf8Lists(publication, options.utf8Directory, config)) {
            files.push_back(file.value_or(kNoFile));
          }
          return files;
        },
    .make =
        [](OutputMaking& making, std::span<const PlannedId> files,
           std::vector<std::unique_ptr<RunSink>>& group) {
          std::array<std::optional<PlannedId>, 4> lists;
          for (std::size_t i = 0; i < lists.size(); ++i) {
            if (files[i] != kNoFile) lists[i] = files[i];
          }
          group.push_back(std::make_unique<Utf8Lists>(making.publication, lists));
        },
};

// --html: one page.
const FurtherOutput kHtmlPage{
    .plan = [](const Options& options, const ListConfig&, const AreaSet&,
               Publication& publication) { return planOutputFile(publication, options.htmlPath); },
    .make =
        [](OutputMaking& making, std::span<const PlannedId> files,
           std::vector<std::unique_ptr<RunSink>>& group) {
          group.push_back(std::make_unique<HtmlPage>(
              making.publication, files[0], making.platform.fileSystem, making.areas.markedCount(),
              downloadsOf(making), making.options.title));
        },
};

// --site: its directory, its fixed files and the first page of each area the
// board may list; the further pages are named as the first is.
const FurtherOutput kSite{
    .plan =
        [](const Options& options, const ListConfig&, const AreaSet& areas,
           Publication& publication) {
          return std::vector<PlannedId>{planSite(publication, options.siteDirectory, areas)};
        },
    .make =
        [](OutputMaking& making, std::span<const PlannedId> files,
           std::vector<std::unique_ptr<RunSink>>& group) {
          SiteSettings site{making.options.siteDirectory, making.options.title, downloadsOf(making),
                            making.platform.helpers};
          group.push_back(std::make_unique<Site>(making.publication, files[0],
                                                 making.platform.fileSystem, std::move(site)));
        },
};

// --json: with the report on, it runs beside the audit and carries its
// findings, written once the audit has been told of the run's end.
const FurtherOutput kJsonCatalogue{
    .thread = OutputThread::kJoinsFindings,
    .plan = [](const Options& options, const ListConfig&, const AreaSet&,
               Publication& publication) { return planOutputFile(publication, options.jsonPath); },
    .make =
        [](OutputMaking& making, std::span<const PlannedId> files,
           std::vector<std::unique_ptr<RunSink>>& group) {
          auto json = std::make_unique<JsonCatalogue>(making.publication, files[0]);
          if (making.findings != nullptr) {
            json->addSection(std::make_unique<HealthSection>(*making.findings));
          }
          if (making.manifest != nullptr) json->showHistory();
          group.push_back(std::move(json));
        },
};

// --atom: the feed links to the page when both are published.
const FurtherOutput kAtomFeed{
    .plan = [](const Options& options, const ListConfig&, const AreaSet&,
               Publication& publication) { return planOutputFile(publication, options.atomPath); },
    .make =
        [](OutputMaking& making, std::span<const PlannedId> files,
           std::vector<std::unique_ptr<RunSink>>& group) {
          const Options& options = making.options;
          auto feed = std::make_unique<AtomFeed>(
              making.platform, making.publication, files[0],
              AtomSettings{options.atomPath, options.baseUrl, options.htmlPath,
                           options.siteDirectory, options.title, downloadsOf(making)});
          if (making.manifest != nullptr) feed->showHistory();
          group.push_back(std::move(feed));
        },
};

// --zip: the archives are finished from the finished classic lists; what they
// cannot hold is said on the console, by the run's own thread.
const FurtherOutput kZipArchives{
    .endsOnCallingThread = true,
    .plan =
        [](const Options&, const ListConfig& config, const AreaSet&, Publication& publication) {
          std::vector<PlannedId> archives;
          for (const std::string& archive : zipArchivePaths(config)) {
            archives.push_back(
                publication.planFile(archive, "the output " + archive, FailedFile::kDosPath));
          }
          return archives;
        },
    .make =
        [](OutputMaking& making, std::span<const PlannedId> files,
           std::vector<std::unique_ptr<RunSink>>& group) {
          group.push_back(std::make_unique<ZipArchives>(
              making.platform, making.config, making.publication, making.lists,
              std::vector<PlannedId>(files.begin(), files.end())));
        },
};

// --report: the audit of the board and the report of its findings, on one
// thread that the outputs reading the findings join.
const FurtherOutput kHealthReport{
    .thread = OutputThread::kOpensFindings,
    .plan =
        [](const Options& options, const ListConfig&, const AreaSet&, Publication& publication) {
          return planOutputFile(publication, options.reportPath, "the report ");
        },
    .make =
        [](OutputMaking& making, std::span<const PlannedId> files,
           std::vector<std::unique_ptr<RunSink>>& group) {
          auto audit =
              std::make_unique<HealthAudit>(making.platform.fileSystem, making.platform.helpers);
          // The lists and outputs written into an area's directory are the
          // run's own, there or not, and of a size the run changes while it
          // takes stock.
          audit->ownFiles(std::move(making.ownFiles));
          making.findings = audit.get();
          group.push_back(std::move(audit));
          auto report = std::make_unique<HealthReport>(making.publication, files[0],
                                                       *making.findings, making.options.reportPath);
          if (making.manifest != nullptr)
            report->addSection(manifestReportSection(*making.manifest));
          group.push_back(std::move(report));
        },
};

// --manifest: a file the run reads as well as writes, so that no other file of
// the run may be it; read through before anything is created (one that is no
// manifest stops the run there) and written anew. Told by the writer, ahead of
// the outputs on threads, which see each file's history noted on its entry; its
// first run says so on the console, at the run's end.
const FurtherOutput kManifest{
    .thread = OutputThread::kWriter,
    .plan =
        [](const Options& options, const ListConfig&, const AreaSet&, Publication& publication) {
          const PlannedId file =
              publication.planFile(options.manifestPath, "the manifest " + options.manifestPath);
          publication.planReadBeforeReplaced(file);
          return std::vector<PlannedId>{file};
        },
    .make =
        [](OutputMaking& making, std::span<const PlannedId> files,
           std::vector<std::unique_ptr<RunSink>>& group) {
          auto ledger = std::make_unique<ManifestLedger>(making.platform, making.publication,
                                                         files[0], making.options.manifestPath);
          making.manifest = ledger.get();
          making.entryNotes = ledger.get();
          group.push_back(std::move(ledger));
        },
};

// --announce: what the manifest found arrived, once the moved files are known;
// told by the writer after the ledger, since it keeps only the few files that
// arrived.
const FurtherOutput kAnnouncement{
    .thread = OutputThread::kWriter,
    .plan =
        [](const Options& options, const ListConfig&, const AreaSet&, Publication& publication) {
          return planOutputFile(publication, options.announcePath);
        },
    .make =
        [](OutputMaking& making, std::span<const PlannedId> files,
           std::vector<std::unique_ptr<RunSink>>& group) {
          const Options& options = making.options;
          manifest::AnnouncementStyle style;
          if (options.announceWidth != 0) style.width = options.announceWidth;
          style.charset = options.announceCharset == "utf8" ? manifest::Charset::kUtf8
                                                            : manifest::Charset::kCp437;
          style.maxPerArea = options.announceMaxPerArea;
          style.title = options.title;
          group.push_back(std::make_unique<Announcement>(making.platform.fileSystem,
                                                         making.publication, files[0],
                                                         *making.manifest, std::move(style)));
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
    {.name = "--manifest",
     .value = OptionValue::kPath,
     .text = &Options::manifestPath,
     .synopsis = "[--manifest FILE [--announce FILE]]",
     .label = "--manifest FILE",
     .help = "keep in FILE a record of every listed file, and tell what\n"
             "arrived, was updated, went or moved since the run before\n"
             "(a first run, without FILE, only records)",
     .output = &kManifest},
    {.name = "--announce",
     .value = OptionValue::kFile,
     .text = &Options::announcePath,
     .needs = "--manifest",
     .label = "--announce FILE",
     .help = "also write the files that arrived or were updated as a\n"
             "message to post (CR LF; empty when none arrived)",
     .output = &kAnnouncement},
    {.name = "--announce-width",
     .value = OptionValue::kNumber,
     .count = &Options::announceWidth,
     .minimum = manifest::AnnouncementStyle::kNarrowest,
     .maximum = manifest::AnnouncementStyle::kWidest,
     .needs = "--announce",
     .synopsis = "[--announce-width N]",
     .label = "--announce-width N",
     .help = "no line of the announcement longer than N (40 to 255; 79)"},
    {.name = "--announce-charset",
     .value = OptionValue::kText,
     .text = &Options::announceCharset,
     .choices = {"cp437", "utf8"},
     .needs = "--announce",
     .synopsis = "[--announce-charset cp437|utf8]",
     .label = "--announce-charset cp437|utf8",
     .help = "the announcement's character set (default cp437)"},
    {.name = "--announce-max-per-area",
     .value = OptionValue::kNumber,
     .count = &Options::announceMaxPerArea,
     .minimum = 1,
     .maximum = 1000000,
     .needs = "--announce",
     .synopsis = "[--announce-max-per-area N]",
     .label = "--announce-max-per-area N",
     .help = "show at most N files of an area, then \"... and K more\""},
    {.name = "--help",
     .also = {"-h", "-?", "/?"},
     .flag = &Options::help,
     .endsParsing = true,
     .synopsis = "[--help | --version]"},
    {.name = "--version", .flag = &Options::version, .endsParsing = true},
};

}  // namespace

// The rows live as long as the program, so pointers to them may be kept, as findOption and the
// groups do.
std::span<const OptionRow> optionTable() { return kOptions; }

std::vector<const OptionRow*> outputsAskedFor(const Options& options) {
  const auto rank = [](const FurtherOutput& output) {
    return output.thread == OutputThread::kWriter          ? 0
           : output.thread == OutputThread::kOpensFindings ? 1
                                                           : 2;
  };
  std::vector<const OptionRow*> rows;
  for (const int part : {0, 1, 2}) {
    for (const OptionRow& row : optionTable()) {
      if (row.output != nullptr && row.isSet(options) && rank(*row.output) == part) {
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
    if (thread == OutputThread::kWriter) {
      if (groups.empty()) groups.push_back({{}, true});
      groups.front().rows.push_back(row);
      continue;
    }
    const bool inFindings = thread == OutputThread::kOpensFindings ||
                            (thread == OutputThread::kJoinsFindings && findings);
    if (!inFindings || !findings) groups.emplace_back();
    if (inFindings && !findings) findings = groups.size() - 1;
    OutputGroup& group = inFindings ? groups[*findings] : groups.back();
    group.rows.push_back(row);
    if (row->output->endsOnCallingThread) group.endsOnCallingThread = true;
  }
  return groups;
}

}  // namespace dorantek
