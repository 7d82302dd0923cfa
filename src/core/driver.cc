/*
 * Takes the program from its arguments to its exit status. A help or version argument is answered
 * on the standard output, and the run never starts. Otherwise run() shows the banner, takes the
 * board lock, reads the configuration, scans the area files and compiles the lists, in that order.
 * A failure on the way arrives in runProgram as a thrown Stop, which reportStop turns into a
 * message and a status.
 */
#include "core/driver.h"

#include <new>

#include "bbsdata/areascan.h"
#include "config/boardlock.h"
#include "config/listconfig.h"
#include "core/stop.h"
#include "lists/listrun.h"

namespace dorantek {

std::string_view bannerText() {
  // The byte 0xE1 is CP437, not UTF-8. A hex escape takes in every hex digit after it, so a digit
  // or a letter from a to f placed directly behind it would change the byte; the "\n" ends it
  // here.
  return "DORANTEK - ZOR Allfiles list - v1.02\xE1\n"
         "Written by the dorantek developers, 1992-2026.\n"
         "Free software: use, copy and share it at no charge and at your own risk.\n"
         "\n";
}

std::string_view usageText() {
  return "Usage: dorantek [--help | --version]\n"
         "\n"
         "Compiles the file lists of a bulletin-board system. Run it in the board's\n"
         "directory: it reads Dorantek.cfg, Filearea.bbs and every FILEAREA.<n>, looks\n"
         "each listed file up on disk and writes the all-files list, the new-files list,\n"
         "the summary and the directory list named in Dorantek.cfg.\n"
         "\n"
         "Drive letters in paths (C:\\FILES\\) map to host directories through the\n"
         "environment variables DORANTEK_DRIVE_C, DORANTEK_DRIVE_D, ...\n"
         "\n"
         "Exit status: 0 done; 1 a numbered message (bad or missing Dorantek.cfg,\n"
         "Filearea.bbs, header, footer, no FILEAREA.<n>); 2, 3, 5, 100, 101 a failed file\n"
         "operation (file not found, path not found, access denied, read error, write\n"
         "error; 5 also when a list would overwrite an input or another list, or when\n"
         "another run is compiling the same board); 8 not enough memory; 129 hang-up;\n"
         "143 terminated; 255 interrupted.\n"
         "\n"
         "The manual page dorantek(1) describes the eleven lines of Dorantek.cfg.\n";
}

std::string_view versionText() { return "dorantek 1.02\n"; }

namespace {

bool isHelpArgument(std::string_view arg) {
  return arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?";
}

void run(Platform& platform) {
  consoleWrite(platform.console, bannerText());
  // Not used again by name, but its lifetime matters: the object is held until run() returns or
  // throws, so it spans the reading of the configuration, the scan and the writing of the lists.
  const auto boardLock = holdBoardLock(platform.fileSystem);
  const ListConfig config = readConfig(platform.fileSystem);
  const AreaSet areas = scanAreaFiles(platform.fileSystem);
  compileLists(platform, config, areas);
}

// Writes what `stop` says on the console or the standard output and returns
// the exit status.
int reportStop(Console& console, const Stop& stop) {
  // The console calls can throw a Stop of their own, so they all stay inside this block. The later
  // stop then replaces the first one, in its message and in the exit status.
  try {
    switch (stop.kind) {
      case StopKind::kFatal:
        consoleWrite(console, fatalMessageText(stop.code));
        break;
      case StopKind::kIoFailure:
        console.writeStandardOutput(runtimeErrorLine(stop.code, stop.location));
        break;
      case StopKind::kBreak:
        break;
      case StopKind::kEnded:
        console.write(stop.location);
        console.write("\n");
        break;
      case StopKind::kInterrupted:
        // This kind says only that a wait was cut short. interruptionOf supplies the stop to
        // report in its place, and the status returned is that stop's.
        return reportStop(console, interruptionOf(console));
    }
  } catch (const Stop& late) {
    // A break or termination that arrived while the message went out.
    return reportStop(console, late);
  }
  return exitStatusOf(stop);
}

}  // namespace

int runProgram(Platform& platform, std::span<const std::string_view> args) {
  // The first argument that is recognised decides: "--version --help" prints the version.
  // Arguments that match nothing are passed over, and the run goes ahead.
  for (const std::string_view arg : args) {
    if (isHelpArgument(arg)) {
      platform.console.writeStandardOutput(usageText());
      return 0;
    }
    if (arg == "--version") {
      platform.console.writeStandardOutput(versionText());
      return 0;
    }
  }

  // Every output has been flushed by the time a handler runs: the lists are
  // closed on the way there.
  try {
    run(platform);
    return 0;
  } catch (const Stop& stop) {
    return reportStop(platform.console, stop);
  } catch (const std::bad_alloc&) {
    // Shaped as a kEnded stop so that it takes the usual way out: the text goes to the console as
    // a line, and exitStatusOf hands back 8.
    return reportStop(platform.console,
                      Stop{StopKind::kEnded, kExitNoMemory, "Not enough memory."});
  }
}

}  // namespace dorantek
