/*
 * Keeps the on-disk list of a run's temporary files, so that a later run can remove those left
 * behind. createRecord starts the list with a fixed first line and appendToRecord adds names, each
 * ended by a NUL byte. removeRecordedLeftovers reads that format back and removes a listed file
 * only when both its name and its present state fit.
 */
#include "publish/record.h"

#include <algorithm>

namespace dorantek {

namespace {

constexpr std::string_view kFirstLine =
    "dorantek: the temporary files of a run of this board, each ended by a NUL byte\n";

std::string_view lastComponentOf(std::string_view path) {
  const std::size_t slash = path.find_last_of(hostSeparators());
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Gives "." for "x", "/" for "/x" and "a" for "a/x", so the result can be flushed as a directory
// and is not empty for a bare name.
std::string directoryOf(std::string_view path) {
  const std::size_t slash = path.find_last_of(hostSeparators());
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace

bool isTemporaryName(std::string_view name) {
  constexpr std::string_view kPrefix = ".dorantek-";
  constexpr std::size_t kDigits = 16;
  if (!name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  // Sixteen digits, the hyphen and at least one digit more make 18 characters; the record's own
  // ".dorantek-temporaries" leaves only 11 here and is refused.
  if (name.size() < kDigits + 2 || name[kDigits] != '-') return false;
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return std::all_of(name.begin(), name.begin() + kDigits, hex) &&
         std::all_of(name.begin() + kDigits + 1, name.end(), digit);
}

void removeRecordedLeftovers(FileSystem& fileSystem, std::string_view path) {
  int error = kNoError;
  const auto file = fileSystem.openRead(path, ReadKind::kText, error);
  if (!file) return;
  std::string text;
  char buffer[16 * 1024];
  // A record is small; one far larger than a run could make is no record.
  constexpr std::size_t kMostBytes = 64 * 1024 * 1024;
  for (;;) {
    const std::ptrdiff_t got = file->read(buffer, sizeof buffer, error);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMostBytes) return;
  }
  // A file without the first line is not taken for a record, and stays where it is.
  if (!text.starts_with(kFirstLine)) return;
  std::string_view rest = std::string_view(text).substr(kFirstLine.size());
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    // The fragment is dropped, since a name cut from "-123" to "-12" would still pass
    // isTemporaryName.
    if (end == std::string_view::npos) break;  // cut short as it was written
    const std::string name(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    if (!isTemporaryName(lastComponentOf(name))) continue;
    // Only what is still the run's own file: never a link, a directory or a
    // name that now stands for another file in other letters.
    const auto identity = fileSystem.identify(name);
    if (!identity || identity->isLink || !identity->isRegular || !identity->newName.empty() ||
        identity->path != name) {
      continue;
    }
    fileSystem.remove(name);
  }
  // Comes last, so that a run killed during the removals leaves the record for the next one.
  fileSystem.remove(path);
}

std::unique_ptr<WritableFile> createRecord(FileSystem& fileSystem, std::string_view path) {
  int error = kNoError;
  auto record = fileSystem.create(path, Creation::kNew, error);
  if (!record) return nullptr;
  if (record->write(kFirstLine.data(), kFirstLine.size()) != kNoError ||
      fileSystem.flush(path) != kNoError) {
    // Closes the file before its removal, which some hosts refuse while it is open.
    record.reset();
    fileSystem.remove(path);
    return nullptr;
  }
  fileSystem.flush(directoryOf(path));
  return record;
}

void appendToRecord(FileSystem& fileSystem, WritableFile& record, std::string_view path,
                    const std::vector<std::string>& names) {
  std::string text;
  // NUL is the one byte a host path cannot hold, so even a name with a line break reads back
  // whole.
  for (const std::string& name : names) text.append(name).push_back('\0');
  if (record.write(text.data(), text.size()) == kNoError) fileSystem.flush(path);
}

}  // namespace dorantek
