// Which areas exist: every FILEAREA.<n> in the current directory marks area n.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace dorantek {

inline constexpr int kMaxArea = 200;

class AreaSet {
 public:
  void mark(int n) { flags_[static_cast<std::size_t>(n)] = true; }
  bool isMarked(int n) const { return flags_[static_cast<std::size_t>(n)]; }
  int markedCount() const {
    return static_cast<int>(std::count(flags_.begin(), flags_.end(), true));
  }

 private:
  std::array<bool, kMaxArea + 1> flags_{};  // index 0 unused
};

// Marks the area of every ordinary file matching "filearea.*" whose extension
// reads as a number whose low 8 bits are 1 to 200. Stops with message 7 when no
// file matches at all or the search fails.
AreaSet scanAreaFiles(FileSystem& fileSystem);

// The up to three characters after the first "." of `name`; without a ".", the
// first three characters.
std::string extensionOf(std::string_view name);

}  // namespace dorantek
