// mkbigboard FILES exact|lower DIR: builds a large synthetic board in DIR for the
// benchmark.
//
// The board has 200 areas sharing FILES files on disk evenly. Every area starts
// with two comment lines and a blank record; about half of its files carry one
// continuation line, and one record in a hundred names a file that is not on disk,
// so 400,000 files give about 600,000 records. Sizes are spread log-uniformly from
// a few hundred bytes to 20 MB (sparse files), dates over 1985 to a month ago, and
// one file in twenty is dated within the last ten days, which the configuration's
// 30-day window lists as new.
//
// "exact" spells the names on disk as the records do (upper case); "lower" puts
// the directories and files on disk in lower case, as after copying a DOS board to
// a POSIX host, while the records stay upper case.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "boardkit.h"

namespace {

constexpr int kAreas = 200;

// A small deterministic generator (splitmix64) so that every build of a size
// gives the same board.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound).
  std::uint64_t below(std::uint64_t bound) { return next() % bound; }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string number(int value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", digits, value);
  return buffer;
}

// The 8.3 name of file `index`: `letter`, seven digits, `extension`, formatted in one
// piece. Not "F" + number(...): that inserts at the front of a temporary string, and
// g++ 12 at -O3 reports the copy inside that insert as overlapping (-Wrestrict).
std::string fileName(char letter, long index, const char* extension) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%c%07d.%s", letter, static_cast<int>(index), extension);
  return buffer;
}

// Creates `path` with `size` bytes (sparse) last written at `mtime`. A direct
// open/ftruncate/futimens: a board of 400,000 files is built in seconds.
void makeFile(const std::string& path, std::uint64_t size, std::time_t mtime) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::futimens(fd, times) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot size or date " + path);
}

const char* const kExtensions[] = {"ZIP", "ARJ", "LZH", "TXT", "EXE", "GIF"};
const char* const kWords[] = {"Shareware", "utility", "game",    "for",   "DOS",
                              "archive",   "viewer",  "editor",  "demo",  "with",
                              "source",    "update",  "version", "tools", "disk"};

std::string description(Random& random, std::size_t minimum) {
  std::string text;
  const std::size_t target = minimum + random.below(40);
  while (text.size() < target) {
    if (!text.empty()) text.push_back(' ');
    text.append(kWords[random.below(std::size(kWords))]);
  }
  return text.substr(0, 79);
}

void buildBigBoard(long files, bool lowerOnDisk, const std::string& root) {
  const std::time_t now = std::time(nullptr);
  const std::time_t oldest = boardkit::localTime(1985, 1, 1);
  const std::time_t latestOld = now - 40 * 86400;
  Random random(static_cast<std::uint64_t>(files) * 2 + (lowerOnDisk ? 1 : 0));

  std::filesystem::create_directories(root + "/LISTS");
  boardkit::writeFile(root + "/Dorantek.cfg",
                      "100 highest security level listed\r\n"
                      "30 days a file counts as new\r\n"
                      "ALLFILES.TXT\r\nDIRLIST.TXT\r\nNEWFILES.TXT\r\nSUMMARY.TXT\r\n"
                      "HEADER.TXT\r\nFOOTER.TXT\r\nLISTS\\\r\nLISTS\\\r\nLISTS\\\r\n");
  boardkit::writeFile(root + "/HEADER.TXT", "The Benchmark Board - all files\r\n");
  boardkit::writeFile(root + "/FOOTER.TXT", "End of the list.\r\n");

  std::string database;
  for (int area = 1; area <= kAreas; ++area) {
    const std::string areaDir = "AREA" + number(area, 3);
    const std::string dosPath = "FILES\\" + areaDir + "\\";
    const std::string hostDir =
        root + "/" + (lowerOnDisk ? lower("FILES/" + areaDir) : "FILES/" + areaDir);
    std::filesystem::create_directories(hostDir);
    database += boardkit::areaRecord("Area " + number(area, 3) + " - synthetic files", dosPath, 10);

    std::string records;
    records += boardkit::fileRecord({}, "Files of area " + std::to_string(area) + ".");
    records += boardkit::fileRecord({}, "Generated for the benchmark.");
    records += boardkit::fileRecord({}, {});
    const long first = files * (area - 1) / kAreas;
    const long last = files * area / kAreas;
    for (long i = first; i < last; ++i) {
      const std::string name = fileName('F', i, kExtensions[random.below(std::size(kExtensions))]);
      const auto size =
          static_cast<std::uint64_t>(200.0 * std::pow(100000.0, random.unit()));  // 200 B..20 MB
      const std::time_t mtime = random.below(20) == 0
                                    ? now - static_cast<std::time_t>(random.below(10 * 86400))
                                    : oldest + static_cast<std::time_t>(random.below(
                                                   static_cast<std::uint64_t>(latestOld - oldest)));
      makeFile(hostDir + "/" + (lowerOnDisk ? lower(name) : name), size, mtime);
      records += boardkit::fileRecord(name, description(random, 20));
      if (random.below(2) == 0) records += boardkit::fileRecord({}, description(random, 10));
      if (random.below(100) == 0) {
        records += boardkit::fileRecord(fileName('L', i, "ZIP"), "Lost upload");
      }
    }
    boardkit::writeFile(root + "/FILEAREA." + std::to_string(area), records);
  }
  boardkit::writeFile(root + "/Filearea.bbs", database);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[2], "exact") != 0 && std::strcmp(argv[2], "lower") != 0)) {
    std::cerr << "usage: mkbigboard FILES exact|lower DIR\n";
    return 2;
  }
  const long files = std::strtol(argv[1], nullptr, 10);
  if (files <= 0 || files > 10000000) {
    std::cerr << "mkbigboard: FILES must be from 1 to 10000000\n";
    return 2;
  }
  try {
    buildBigBoard(files, std::strcmp(argv[2], "lower") == 0, argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "mkbigboard: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
