// The run's settings, read from the eleven lines of Dorantek.cfg:
//   1 security level      5 new-files list name    9 directory of the two lists
//   2 new-files days      6 summary name          10 directory of the directory list
//   3 all-files list name 7 header file name      11 directory of the summary
//   4 directory list name 8 footer file name
// Each line holds a value, optionally followed by a blank and a comment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/dostextreader.h"
#include "platform/platform.h"

namespace dorantek {

inline constexpr std::string_view kConfigFileName = "Dorantek.cfg";

// The four lists, in the order a run writes them.
enum class ClassicList : std::uint8_t { kAllFiles, kNewFiles, kSummary, kDirectoryList };

// One list a run writes: which it is and its DOS path.
struct ListFile {
  ClassicList which;
  std::string_view path;
};

struct ListConfig {
  std::uint16_t securityLevel = 0;  // highest area level that is listed
  std::uint8_t newDays = 0;         // new-files age in days; 0: no new-files list
  bool newFilesOn = false;
  std::int32_t newWindow = 0;  // newDays * 65536, in stamp units
  // The lists' DOS paths: the directory and the name joined, up to the first
  // NUL byte.
  std::string allFilesPath;
  std::string directoryListPath;
  std::string newFilesPath;
  std::string summaryPath;
  // As the line gives them, a NUL byte and all: a path handed to the host ends
  // there, but only an empty line reads the standard input.
  std::string headerName;  // empty: read the header from the standard input
  std::string footerName;  // empty: read the footer from the standard input

  // The lists a run writes, in order: the four, without the new-files list
  // when it is off. The paths are this configuration's own.
  std::vector<ListFile> lists() const;
};

// Reads Dorantek.cfg from the current directory. Stops with message 4 when it
// cannot be opened, 5 when line 1 and 6 when line 2 is not a number; a read
// failure ends in ioFailureStop. Missing lines read as empty.
ListConfig readConfig(FileSystem& fileSystem);

// The two halves of readConfig: opening Dorantek.cfg (message 4, or error 5
// for a device), then reading the file opened.
std::unique_ptr<ReadableFile> openConfig(FileSystem& fileSystem);
ListConfig readConfig(std::unique_ptr<ReadableFile> file);

// The settings of the eleven lines `reader` yields; stops as readConfig does.
ListConfig parseConfig(DosTextReader& reader);

// The part of `text` before its first blank (0x20), or the whole text.
std::string cutAtFirstBlank(std::string_view text);

// The first word of `text` as a directory prefix that ends in a backslash; the
// empty text gives "\".
std::string normalizeDirectory(std::string_view text);

}  // namespace dorantek
