// The files this process writes, and the new versions that take their names at
// the run's end, as the look-ups must see them.
#pragma once

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorantek::posix_host {

// The files this process has created for writing, by device and file number,
// and the new versions of files that take their names only at the run's end.
// Until then a look-up of such a name sees the new version as it stands, as it
// would see a file written in place.
//
// The Windows host keeps the same set by folder and name, since its folder
// searches give no file numbers; here a directory read gives each entry's, and a
// file is known by it under whichever spelling or link it is reached.
class WrittenFiles {
 public:
  struct Replacement {
    std::string temporary;  // the new version's host path
    std::string target;     // the host path it takes once published
    std::string name;       // the name it takes, in `directory`
    std::pair<dev_t, ino_t> directory{};
    std::optional<std::pair<dev_t, ino_t>> old;  // the file it replaces

    // The new version's status as it stands; once published meanwhile (the
    // outputs on threads of their own finish while the lists take their
    // names), under its own name.
    bool statusNow(struct stat& out) const {
      return ::stat(temporary.c_str(), &out) == 0 || ::stat(target.c_str(), &out) == 0;
    }
  };

  void add(int fd);
  void addReplacement(Replacement replacement);
  // The new version of the file `st`, if the run is making one.
  const Replacement* replacing(const struct stat& st) const;
  // The new versions being made in the directory `directory`.
  std::vector<const Replacement*> replacementsIn(const struct stat& directory) const;
  // The new version of a file that did not exist, named like `name` (a DOS name,
  // matched without regard to case) in the directory `directory`.
  const Replacement* replacingNew(const struct stat& directory, std::string_view name) const;
  // Needs no lock: a file is published only once its slot is filled.
  bool contains(const struct stat& st) const;

 private:
  static constexpr std::size_t kMaxFiles = 64;
  std::mutex mutex_;
  std::array<std::pair<dev_t, ino_t>, kMaxFiles> files_{};
  std::atomic<std::size_t> count_{0};
  std::array<Replacement, kMaxFiles> replacements_{};
  std::atomic<std::size_t> replacementCount_{0};
};

}  // namespace dorantek::posix_host
