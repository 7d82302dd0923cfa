// A fixture board in a scratch directory: Dorantek.cfg, Filearea.bbs and the
// FILEAREA.<n> files written record by record, and files with set sizes and dates.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "boardkit.h"
#include "support/run.h"

namespace testing_support {

class FixtureBoard {
 public:
  // A configuration listing levels up to 100, with the new-files list on for
  // `newDays` days; the four lists ALL.TXT, DIR.TXT, NEW.TXT, SUM.TXT and the
  // header HEAD.TXT and footer FOOT.TXT all in the board's directory.
  explicit FixtureBoard(int newDays = 10) {
    config({"100", std::to_string(newDays), "ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT", "HEAD.TXT",
            "FOOT.TXT", ".", ".", "."});
    text("HEAD.TXT", "Header line\r\n");
    text("FOOT.TXT", "Footer line\r\n");
  }

  void config(std::initializer_list<std::string> lines) {
    std::string cfg;
    for (const auto& line : lines) cfg += line + "\r\n";
    text("Dorantek.cfg", cfg);
  }

  void text(const std::string& name, std::string_view bytes) {
    boardkit::writeFile(dir_ / name, bytes);
  }

  // Sets the record of area n in Filearea.bbs, padding earlier records with
  // unlisted ones, and creates an empty FILEAREA.<n>.
  void area(int n, std::string_view name, std::string_view path, std::uint16_t level = 10,
            std::string_view withhold = {}) {
    records_[n] = boardkit::areaRecord(name, path, level, withhold);
    writeDatabase();
    boardkit::writeFile(dir_ / ("FILEAREA." + std::to_string(n)), {});
  }

  // Appends one record to FILEAREA.<n>.
  void entry(int n, std::string_view name, std::string_view description) {
    boardkit::appendFile(dir_ / ("FILEAREA." + std::to_string(n)),
                         boardkit::fileRecord(name, description));
  }

  // A file on disk, relative to the board's directory.
  void file(const std::string& path, std::uint64_t size, std::time_t mtime) {
    boardkit::makeFile(dir_ / path, size, mtime);
  }

  RunResult run(const RunOptions& options = {}) const { return runDorantek(dir_.path(), options); }
  std::string read(const std::string& name) const { return readFile(dir_ / name); }
  std::string path(const std::string& name) const { return dir_ / name; }
  const std::string& root() const { return dir_.path(); }

 private:
  void writeDatabase() {
    std::string bytes;
    const int last = records_.rbegin()->first;
    for (int n = 1; n <= last; ++n) {
      const auto it = records_.find(n);
      bytes += it != records_.end() ? it->second : boardkit::areaRecord({}, {}, 0);
    }
    boardkit::writeFile(dir_ / "Filearea.bbs", bytes);
  }

  ScratchDir dir_;
  std::map<int, std::string> records_;
};

// An old date that is never new: 3 March 1992, 10:15.
inline std::time_t oldDate() { return boardkit::localTime(1992, 3, 3, 10, 15); }
// Days before now, at the same time of day. The lists count their window back
// in packed days (support/packeddays.h), not calendar days: on any day a file
// of 0 days is new and one older than the window is old, but one in between
// may be either (on 1 January one of a day is December's, and old).
inline std::time_t daysAgo(int days) { return std::time(nullptr) - days * 86400; }

// The four lists of a FixtureBoard.
inline const char* const kFixtureLists[] = {"ALL.TXT", "DIR.TXT", "NEW.TXT", "SUM.TXT"};

// The four lists as a run of the board that `fill` makes writes them into an
// empty directory.
inline std::map<std::string, std::string> freshLists(
    const std::function<void(FixtureBoard&)>& fill) {
  FixtureBoard board;
  fill(board);
  const RunResult result = board.run();
  if (result.status != 0) return {};
  std::map<std::string, std::string> lists;
  for (const char* name : kFixtureLists) lists[name] = board.read(name);
  return lists;
}

// Yesterday's lists, each with its own text.
inline void yesterdaysLists(FixtureBoard& board) {
  for (const char* name : kFixtureLists) {
    board.text(name, std::string("Yesterday's ") + name + "\r\n");
  }
}

// Whether `name` is one a run gives a temporary file of its own:
// ".dorantek-", sixteen hexadecimal digits, "-" and a number.
inline bool isTemporaryName(std::string_view name) {
  constexpr std::string_view kPrefix = ".dorantek-";
  if (!name.starts_with(kPrefix) || name.size() < kPrefix.size() + 18) return false;
  name.remove_prefix(kPrefix.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool ok = i < 16    ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')
                    : i == 16 ? c == '-'
                              : c >= '0' && c <= '9';
    if (!ok) return false;
  }
  return true;
}

// The name of the record of a run's temporary files, in the board's directory,
// which a run that ends removes.
inline constexpr std::string_view kTemporariesRecord = ".dorantek-temporaries";

// Every name below `dir`, links and hidden files too, that is a temporary file
// of a run, or the record of them.
inline std::vector<std::string> pendingListsBelow(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(boardkit::hostPath(dir))) {
    const std::string name = entry.path().filename().string();
    if (isTemporaryName(name) || name == kTemporariesRecord) out.push_back(name);
  }
  return out;
}

}  // namespace testing_support
