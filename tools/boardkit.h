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

// The local date and time of `when`, as std::localtime gives them (tm_year from
// 1900, tm_mon from 0); safe on any thread.
std::tm localParts(std::time_t when);

// The description format, as mkboard --help prints it.
inline constexpr std::string_view kDescriptionFormat =
    R"(A board description holds one directive a line, its fields separated by "|".
Lines starting with "#" and empty lines are ignored. In every text field \xNN
stands for the byte NN (hexadecimal), for CP437 characters.

  cfg|<line>                 the next line of Dorantek.cfg (eleven in all)
  header|<line>              the next line of HEADER.TXT
  footer|<line>              the next line of FOOTER.TXT
  drive|<letter>|<dir>       drive <letter> is <board>/<dir>; printed as
                             DORANTEK_DRIVE_<letter>=<absolute dir>
  mkdir|<dir>                an empty directory <board>/<dir> (for the lists)
  area|<n>|<name>|<path>|<level>[|<withhold>]
                             starts area n (1 to 200): its record in Filearea.bbs
                             and an empty FILEAREA.<n>; the lines below, up to the
                             next area, fill that list
  file|<name>|<bytes>|<when>|<description>[|<name on disk>]
                             a record, and the file in the area's directory with
                             that size and date (under <name on disk> if given)
  lost|<name>|<description>  a record naming a file that is not on disk
  unlisted|<name>|<bytes>|<when>
                             a file in the area's directory that no record names
  desc|<description>         a description-only record
  blank                      an empty record

<when> is "YYYY-MM-DD hh:mm[:ss]" (local time), "-<n>d" (n days before now, at
the same time of day) or "today hh:mm[:ss]" (that time of today, later than now
or not).
A record's <name> has at most 12 characters. The area <path> is a DOS path, read
as dorantek reads it in <board>: "C:\DIR\" lies in drive C's directory, "DIR\"
in <board>, "\DIR\" at the root of the drive whose directory holds <board> (the
most specific one). Files of a path on an unmapped drive, or at the host's root
(no drive holds <board>), are not made: their records are lost files.
Header and footer are written only when they have lines; Dorantek.cfg and
Filearea.bbs (areas 1 to the highest given, gaps as empty records) always.
)";

// Builds the board that `description` (the text of a board description file)
// describes in directory `root`; throws std::runtime_error on a bad line.
// Returns the environment assignments (NAME=dir) for the drives it maps.
std::string buildBoard(std::string_view description, const std::string& root, std::time_t now);

}  // namespace boardkit
