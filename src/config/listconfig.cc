/*
 * Turns the configuration's lines into a ListConfig: openConfig opens the file, readConfig wraps
 * it in a DosTextReader and parseConfig takes one line after another. A value is known only by its
 * position, so the order of the reads in parseConfig is the file format and must not change. The
 * first number that fails to parse stops the run before later lines are read.
 */
#include "config/listconfig.h"

#include "core/stop.h"
#include "core/textutil.h"

namespace dorantek {

namespace {
constexpr std::size_t kLineLimit = 255;
}

std::string cutAtFirstBlank(std::string_view text) {
  // Without a blank, find gives npos and substr keeps everything; a leading blank gives the empty
  // text.
  return std::string(text.substr(0, text.find(' ')));
}

std::string normalizeDirectory(std::string_view text) {
  std::string directory = cutAtFirstBlank(text);
  // The empty test comes first because back() needs at least one character.
  if (directory.empty() || directory.back() != '\\') directory.push_back('\\');
  return directory;
}

ListConfig parseConfig(DosTextReader& reader) {
  const auto nextValue = [&reader] { return cutAtFirstBlank(reader.readLine(kLineLimit)); };
  ListConfig config;

  const ParsedInteger level = parseInteger(nextValue());
  if (level.errorPos != 0) fatalStop(kSecurityLineInvalid, kConfigFileName);
  config.securityLevel = static_cast<std::uint16_t>(level.value);

  const ParsedInteger days = parseInteger(nextValue());
  if (days.errorPos != 0) fatalStop(kNewfilesLineInvalid, kConfigFileName);
  // The days keep their low 8 bits, and the switch and the window below follow that stored value:
  // 257 counts as 1 day.
  config.newDays = static_cast<std::uint8_t>(days.value);
  config.newFilesOn = config.newDays != 0;
  // A day is 65536 because the date fills a stamp's high 16 bits; 7 days give 458752, and the
  // largest, 255, still fits.
  config.newWindow = static_cast<std::int32_t>(config.newDays) * 65536;

  // The names come before their directories in the file, so they wait here until the last three
  // lines are read.
  const std::string allFilesName = nextValue();
  const std::string directoryListName = nextValue();
  const std::string newFilesName = nextValue();
  const std::string summaryName = nextValue();
  config.headerName = nextValue();
  config.footerName = nextValue();
  const std::string listsDirectory = normalizeDirectory(reader.readLine(kLineLimit));
  const std::string directoryListDirectory = normalizeDirectory(reader.readLine(kLineLimit));
  const std::string summaryDirectory = normalizeDirectory(reader.readLine(kLineLimit));

  // A DOS program's path ended at its first NUL byte, wherever it stood in
  // the directory or the name: the lists are written there, and named so.
  const auto joined = [](const std::string& directory, const std::string& name) {
    const std::string path = directory + name;
    return path.substr(0, path.find('\0'));
  };
  config.allFilesPath = joined(listsDirectory, allFilesName);
  config.newFilesPath = joined(listsDirectory, newFilesName);
  config.summaryPath = joined(summaryDirectory, summaryName);
  config.directoryListPath = joined(directoryListDirectory, directoryListName);
  return config;
}

std::unique_ptr<ReadableFile> openConfig(FileSystem& fileSystem) {
  int error = kNoError;
  auto file = openDosFile(fileSystem, kConfigFileName, ReadKind::kText, error);
  if (!file) {
    // Comes before the general stop, which would report a device as a missing configuration; for
    // other errors it returns.
    refuseDeviceText(error, kConfigFileName);
    fatalStop(kConfigMissing, kConfigFileName, error);
  }
  return file;
}

ListConfig readConfig(std::unique_ptr<ReadableFile> file) {
  DosTextReader reader(std::move(file), std::string(kConfigFileName));
  return parseConfig(reader);
}

ListConfig readConfig(FileSystem& fileSystem) { return readConfig(openConfig(fileSystem)); }

// The entries view this object's path strings, so they hold only while it lives and its paths stay
// unchanged.
std::vector<ListFile> ListConfig::lists() const {
  std::vector<ListFile> files{{ClassicList::kAllFiles, allFilesPath}};
  if (newFilesOn) files.push_back({ClassicList::kNewFiles, newFilesPath});
  files.push_back({ClassicList::kSummary, summaryPath});
  files.push_back({ClassicList::kDirectoryList, directoryListPath});
  return files;
}

}  // namespace dorantek
