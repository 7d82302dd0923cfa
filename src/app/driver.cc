#include "app/driver.h"

#include <memory>
#include <new>
#include <string>

#include "app/compilelists.h"
#include "app/diagnostics.h"
#include "app/options.h"
#include "app/outputs.h"
#include "app/pageadvice.h"
#include "bbsdata/areascan.h"
#include "config/boardlock.h"
#include "config/listconfig.h"
#include "core/stop.h"
#include "core/textutil.h"
#include "core/version.h"
#include "publish/publication.h"
#include "run/interrupts.h"

namespace dorantek {

std::string_view bannerText() {
  // The version ends in CP437 0xE1 (ß), as it always has.
  static const std::string text = "DORANTEK - ZOR Allfiles list - v" +
                                  std::string(kClassicVersion) +
                                  "\xE1\n"
                                  "Written by the dorantek developers, 1992-2026.\n"
                                  "Free software: use, copy and share it at no charge and at "
                                  "your own risk.\n"
                                  "\n";
  return text;
}

// The classic version, as in the banner, and the release of the package beside it.
std::string_view versionText() {
  static const std::string text = "dorantek " + std::string(kClassicVersion) + " (package " +
                                  std::string(kPackageVersion) + ")\n";
  return text;
}

namespace {

void run(Platform& platform, const Options& options) {
  consoleWrite(platform.console, bannerText());
  for (const std::string& argument : options.ignored) {
    consoleWarn(platform.console, "ignoring argument " + quotedText(argument) + ".");
  }
  FileSystem& fileSystem = platform.fileSystem;
  // The board is locked once its configuration has opened: a run that finds
  // none makes nothing.
  std::unique_ptr<ReadableFile> configFile = openConfig(fileSystem);
  const auto boardLock = holdBoardLock(fileSystem);
  const ListConfig config = readConfig(std::move(configFile));
  // Every file the run writes, from its plan to its publication; what a
  // killed run left goes first.
  Publication publication(platform);
  const AreaSet areas = scanAreaFiles(fileSystem);
  // A download prefix is matched against the areas' DOS paths, never looked up
  // on disk; its drive is resolved here, so that one without a mapping is told
  // as the board's are.
  for (const std::string& prefix : options.downloadLinks.prefixes()) fileSystem.resolve(prefix);
  planInputs(publication, config, areas);
  const ListFiles lists = planClassicLists(publication, config);
  const PlannedOutputs planned = planOutputs(publication, options, config, areas);
  publication.check();
  // Made before the run begins: an output that reads a file of its own first
  // (the manifest) stops the run before anything is created when it cannot.
  const std::unique_ptr<RunSink> outputs =
      makeOutputs(platform, publication, options, config, areas, lists, planned);
  publication.begin();
  CompileSettings settings;
  settings.jobs = options.jobs != 0 ? options.jobs : usableCpuCount();
  settings.outputs = outputs.get();
  const ListTotals totals = compileRun(platform, config, areas, publication, lists, settings);
  // Every list and output is complete: the run is published. A stop before its
  // commit point leaves them all as they were; one after it is taken after the
  // run, which is complete.
  publication.commit();
  tellUnmappedDrives(platform);
  advisePageSize(platform.console, options, totals);
  if (stopRequestedAfterPublication(platform.console)) {
    platform.console.write(
        "dorantek: the stop request came after the run was published; the run is complete.\n");
  }
  consoleWrite(platform.console,
               closingLine(fileSystem, config, totals, platform.console.warnings()));
}

// Writes what `stop` says on the console or the standard output, and the line
// that explains it on the host's terms, and returns the exit status. When an
// output holds the standard output, the stop's line goes to the console, so
// that the standard output holds only that output's document.
int reportStop(Platform& platform, const Stop& stop, bool standardOutputTaken = false) {
  Console& console = platform.console;
  try {
    if (stop.kind != StopKind::kInterrupted) tellUnmappedDrives(platform);
    switch (stop.kind) {
      case StopKind::kFatal:
        consoleWrite(console, fatalMessageText(stop.code));
        break;
      case StopKind::kIoFailure:
        if (standardOutputTaken) {
          console.write(runtimeErrorLine(stop.code, stop.location));
        } else {
          console.writeStandardOutput(runtimeErrorLine(stop.code, stop.location));
        }
        break;
      case StopKind::kBreak:
        break;
      case StopKind::kEnded:
        console.write(stop.location);
        console.write("\n");
        break;
      case StopKind::kInterrupted:
        return reportStop(platform, interruptionOf(console), standardOutputTaken);
    }
    const std::string detail = stopDetailLine(platform.fileSystem, stop);
    if (!detail.empty()) console.write(detail);
    console.write(stop.after);
  } catch (const Stop& late) {
    // A break or termination that arrived while the message went out.
    return reportStop(platform, late, standardOutputTaken);
  }
  return exitStatusOf(stop);
}

}  // namespace

int runProgram(Platform& platform, std::span<const std::string_view> args) {
  std::string error;
  const std::optional<Options> options = parseOptions(args, error);
  if (!options) {
    platform.console.write("dorantek: " + error + "\nTry 'dorantek --help'.\n");
    return kExitUsage;
  }
  if (options->help) {
    platform.console.writeStandardOutput(usageText());
    return 0;
  }
  if (options->version) {
    platform.console.writeStandardOutput(versionText());
    return 0;
  }

  // Every output has been flushed by the time a handler runs: the lists are
  // closed on the way there.
  try {
    run(platform, *options);
    return 0;
  } catch (const Stop& stop) {
    return reportStop(platform, stop, options->usesStandardOutput());
  } catch (const std::bad_alloc&) {
    return reportStop(platform, Stop{StopKind::kEnded, kExitNoMemory, "Not enough memory.", {}});
  }
}

}  // namespace dorantek
