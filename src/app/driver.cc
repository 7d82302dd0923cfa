#include "app/driver.h"

#include <memory>
#include <new>
#include <string>

#include "app/compilelists.h"
#include "app/deferredrenames.h"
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
  const auto boardLock = holdBoardLock(platform.fileSystem);
  const ListConfig config = readConfig(platform.fileSystem);
  const AreaSet areas = scanAreaFiles(platform.fileSystem);
  // The further outputs take their names together, once the run has completed.
  DeferredRenames outputFiles(platform.fileSystem);
  Platform outputsPlatform{outputFiles, platform.console, platform.clock, platform.helpers};
  // A download prefix is matched against the areas' DOS paths, never looked up
  // on disk; its drive is resolved here, so that one without a mapping is told
  // as the board's are.
  for (const std::string& prefix : options.downloadLinks.prefixes()) {
    platform.fileSystem.hostPathOf(prefix);
  }
  const std::unique_ptr<RunSink> outputs = makeOutputs(outputsPlatform, options, config, areas);
  CompileSettings settings;
  settings.jobs = options.jobs != 0 ? options.jobs : usableCpuCount();
  settings.outputs = outputs.get();
  CompiledRun compiled = compileRun(platform, config, areas, settings);
  // Every list and output is complete: the devices take their outputs' bytes,
  // the lists take their names, then the outputs. A stop before here leaves
  // them all as they were.
  {
    // Not cut short by a stop signal: one that comes meanwhile is seen after.
    const auto hold = platform.console.holdStopSignals();
    outputFiles.publishOntoDevices();
    compiled.lists->publish();
    outputFiles.publish();
  }
  tellUnmappedDrives(platform);
  advisePageSize(platform.console, options, compiled.totals);
  consoleWrite(platform.console, closingLine(platform.fileSystem, config, compiled.totals,
                                             platform.console.warnings()));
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
