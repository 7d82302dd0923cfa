#include "core/driver.h"

#include <string>

#include "bbsdata/areascan.h"
#include "config/listconfig.h"
#include "core/stop.h"
#include "core/version.h"
#include "lists/listrun.h"

namespace dorantek {

std::string_view bannerText() {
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
         "error); 255 interrupted.\n"
         "\n"
         "The manual page dorantek(1) describes the eleven lines of Dorantek.cfg.\n";
}

// The classic version, as in the banner, and the release of the package beside it.
std::string_view versionText() {
  static const std::string text = "dorantek 1.02 (package " + std::string(kPackageVersion) + ")\n";
  return text;
}

namespace {

bool isHelpArgument(std::string_view arg) {
  return arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?";
}

void run(Platform& platform) {
  consoleWrite(platform.console, bannerText());
  const ListConfig config = readConfig(platform.fileSystem);
  const AreaSet areas = scanAreaFiles(platform.fileSystem);
  compileLists(platform, config, areas);
}

}  // namespace

int runProgram(Platform& platform, std::span<const std::string_view> args) {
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

  try {
    run(platform);
    return 0;
  } catch (const Stop& stop) {
    // Every output has been flushed by now: the lists are closed on the way here.
    try {
      switch (stop.kind) {
        case StopKind::kFatal:
          consoleWrite(platform.console, fatalMessageText(stop.code));
          break;
        case StopKind::kIoFailure:
          platform.console.writeStandardOutput(runtimeErrorLine(stop.code, stop.location));
          break;
        case StopKind::kBreak:
          break;
      }
    } catch (const Stop& brk) {
      return exitStatusOf(brk);
    }
    return exitStatusOf(stop);
  }
}

}  // namespace dorantek
