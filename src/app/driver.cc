#include "app/driver.h"

#include <memory>
#include <new>
#include <string>

#include "app/compilelists.h"
#include "app/deferredrenames.h"
#include "app/diagnostics.h"
#include "app/options.h"
#include "app/outputs.h"
#include "bbsdata/areascan.h"
#include "config/boardlock.h"
#include "config/listconfig.h"
#include "core/stop.h"
#include "core/version.h"

namespace dorantek {

std::string_view bannerText() {
  return "DORANTEK - ZOR Allfiles list - v1.02\xE1\n"
         "Written by the dorantek developers, 1992-2026.\n"
         "Free software: use, copy and share it at no charge and at your own risk.\n"
         "\n";
}

std::string_view usageText() {
  return "Usage: dorantek [--jobs N] [--utf8 DIR] [--html FILE] [--json FILE]\n"
         "                [--atom FILE [--base-url URL]] [--zip] [--report FILE]\n"
         "                [--help | --version]\n"
         "\n"
         "Compiles the file lists of a bulletin-board system. Run it in the board's\n"
         "directory: it reads Dorantek.cfg, Filearea.bbs and every FILEAREA.<n>, looks\n"
         "each listed file up on disk and writes the all-files list, the new-files list,\n"
         "the summary and the directory list named in Dorantek.cfg.\n"
         "\n"
         "Options:\n"
         "  -j N, --jobs N   look files up with N threads (default: one per CPU)\n"
         "  --utf8 DIR       also write the four lists in UTF-8 into DIR (made if needed)\n"
         "  --html FILE      also write the lists as one self-contained HTML page\n"
         "  --json FILE      also write the run as one JSON document\n"
         "  --atom FILE      also write an Atom feed of the newest 500 new files\n"
         "  --base-url URL   the address the page and feed are published at (links)\n"
         "  --zip            also zip each list beside it: ALLFILES.TXT -> ALLFILES.ZIP\n"
         "FILE and DIR are host paths. Each is written under NAME.tmp and renamed when\n"
         "the run is complete; a stopped run leaves the previous one in place.\n"
         "  --report FILE    also write a health report (UTF-8 text): lost files, files\n"
         "                   on disk that no list names, names that match only by\n"
         "                   case, files listed twice, and the areas left out\n"
         "A FILE of - writes that output to the standard output (one output at most).\n"
         "\n"
         "Drive letters in paths (C:\\FILES\\) map to host directories through the\n"
         "environment variables DORANTEK_DRIVE_C, DORANTEK_DRIVE_D, ...\n"
         "\n"
         "Exit status: 0 done; 1 a numbered message (bad or missing Dorantek.cfg,\n"
         "Filearea.bbs, header, footer, no FILEAREA.<n>) or a bad option; 2, 3, 5, 100,\n"
         "101 a failed file operation (file not found, path not found, access denied,\n"
         "read error, write error; 5 also when a list would overwrite an input or another\n"
         "list, or when another run is compiling the same board); 8 not enough memory;\n"
         "129 hang-up; 143 terminated; 255 interrupted.\n"
         "\n"
         "The manual page dorantek(1) describes the eleven lines of Dorantek.cfg.\n";
}

// The classic version, as in the banner, and the release of the package beside it.
std::string_view versionText() {
  static const std::string text = "dorantek 1.02 (package " + std::string(kPackageVersion) + ")\n";
  return text;
}

namespace {

void run(Platform& platform, const Options& options) {
  consoleWrite(platform.console, bannerText());
  const auto boardLock = holdBoardLock(platform.fileSystem);
  const ListConfig config = readConfig(platform.fileSystem);
  const AreaSet areas = scanAreaFiles(platform.fileSystem);
  // The further outputs take their names together, once the run has completed.
  DeferredRenames outputFiles(platform.fileSystem);
  outputFiles.removeUnpublished(temporaryFilesOf(options, config));
  Platform outputsPlatform{outputFiles, platform.console, platform.clock};
  const std::unique_ptr<RunSink> outputs = makeOutputs(outputsPlatform, options, config, areas);
  CompileSettings settings;
  settings.jobs = options.jobs != 0 ? options.jobs : usableCpuCount();
  settings.outputs = outputs.get();
  const ListTotals totals = compileLists(platform, config, areas, settings);
  outputFiles.publish();
  tellUnmappedDrives(platform);
  consoleWrite(platform.console, closingLine(platform.fileSystem, config, totals));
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
