// What a directory tree holds, to show that a run changed nothing in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace testing_support {

// Every ordinary file below `dir`, hidden ones too, by its path relative to
// `dir` (with "/" separators), with its bytes and its permission bits; but the
// board's lock file, which a run makes even when it stops.
inline std::map<std::string, std::string> contentsBelow(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == ".dorantek-lock") continue;
    std::string bytes(static_cast<std::size_t>(entry.file_size()), '\0');
    std::ifstream in(entry.path(), std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto mode = static_cast<unsigned>(entry.status().permissions());
    out[fs::relative(entry.path(), dir).generic_string()] =
        "mode " + std::to_string(mode) + ": " + bytes;
  }
  return out;
}

}  // namespace testing_support
