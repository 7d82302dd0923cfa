// Builds boards on disk for the sample, the tests and the benchmark: the two
// record formats written field by field, and files with a set size and
// modification time.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace boardkit {

// One 429-byte area record. Text fields get a terminating 0x00 when they fit
// their field (41, 41 and 40 bytes); a longer value fills the field without one.
std::string areaRecord(std::string_view name, std::string_view path, std::uint16_t level,
                       std::string_view withhold = {});

// One 102-byte file-list record (name field 13 bytes, description field 80).
std::string fileRecord(std::string_view name, std::string_view description);

// Writes `bytes` to `path`, replacing it; creates missing parent directories.
void writeFile(const std::string& path, std::string_view bytes);
void appendFile(const std::string& path, std::string_view bytes);

// Creates `path` with `size` bytes (sparse) and modification time `mtime`.
void makeFile(const std::string& path, std::uint64_t size, std::time_t mtime);

// `path`, CP437 bytes as a board spells its names, as the host names it: the same
// bytes on POSIX, UTF-16 through the IBM PC glyphs on Windows. Every file the
// kit writes is named through it.
std::filesystem::path hostPath(const std::string& path);

// Local time to seconds since the epoch.
std::time_t localTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Builds the board that `description` (the text of a board description file)
// describes in directory `root`; throws std::runtime_error on a bad line.
// Returns the environment assignments (NAME=dir) for the drives it maps.
std::string buildBoard(std::string_view description, const std::string& root, std::time_t now);

}  // namespace boardkit
