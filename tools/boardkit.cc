/*
 * Turns the text of a board description into files on disk and supplies the record and file
 * writers for it. buildBoard hands each line to a lambda that works on shared locals: the drive
 * map, the area records, the configuration text, and the current list and directory. An area line
 * sets the list and directory that the record lines below it write to, and it looks up its path at
 * once, so a drive has to be given before the areas that use it. Lists and dated files are written
 * as their lines are read; the database and text files follow after the last line.
 */
#include "boardkit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace boardkit {

namespace {

// The record must already reach offset + size: n bytes are swapped for n, which keeps its length
// and the offsets of later fields. A 12-character name in a field of 13 gets its 0x00 at byte 12;
// a description of 80 or more fills its 80 bytes and gets none.
void putField(std::string& record, std::size_t offset, std::size_t size, std::string_view text) {
  const std::size_t n = text.size() < size ? text.size() : size;
  record.replace(offset, n, text.substr(0, n));
  if (n < size) record[offset + n] = '\0';
}

void ensureParent(const std::string& path) {
  const auto parent = hostPath(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
}

// Returns one field more than there are bars, so field 0 exists even for an empty line: "a||b"
// gives "a", "" and "b".
std::vector<std::string> splitFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = line.find('|', start);
    fields.emplace_back(line.substr(start, bar == line.npos ? line.npos : bar - start));
    if (bar == line.npos) return fields;
    start = bar + 1;
  }
}

// Expands \xNN escapes (and \\) so that CP437 bytes can be written in a text file.
std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: for the four characters \x82 at i = 0, 3 < 4 holds,
    // the byte 0x82 is added and i moves on to the last digit.
    if (text[i] == '\\' && i + 3 < text.size() + 0 && text[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// "1992-03-03 10:15", "-2d" (days before `now`, at the same time of day) or
// "today 10:15" (that time of the day of `now`, whether it has come or not).
std::time_t parseWhen(const std::string& text, std::time_t now) {
  if (!text.empty() && text[0] == '-' && text.back() == 'd') {
    // For "-2d" the substring is "2", which takes 172800 seconds from now.
    return now - std::stol(text.substr(1, text.size() - 2)) * 86400;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (text.starts_with("today ")) {
    // Seconds may be left out and stay 0, so two numbers are enough.
    if (std::sscanf(text.c_str() + 6, "%d:%d:%d", &h, &mi, &s) < 2) {
      throw std::runtime_error("bad date: " + text);
    }
    const std::tm today = localParts(now);
    return localTime(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, h, mi, s);
  }
  // A date alone matches three numbers and means midnight.
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) < 3) {
    throw std::runtime_error("bad date: " + text);
  }
  return localTime(y, mo, d, h, mi, s);
}

}  // namespace

std::string areaRecord(std::string_view name, std::string_view path, std::uint16_t level,
                       std::string_view withhold) {
  std::string record(429, '\0');
  putField(record, 0, 41, name);
  putField(record, 82, 41, path);
  // Low byte first: level 300 (0x012C) is stored as 0x2C, 0x01.
  record[123] = static_cast<char>(level & 0xFF);
  record[124] = static_cast<char>(level >> 8);
  putField(record, 147, 40, withhold);
  return record;
}

std::string fileRecord(std::string_view name, std::string_view description) {
  std::string record(102, '\0');
  putField(record, 0, 13, name);
  putField(record, 22, 80, description);
  return record;
}

void writeFile(const std::string& path, std::string_view bytes) {
  ensureParent(path);
  std::ofstream out(hostPath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void appendFile(const std::string& path, std::string_view bytes) {
  ensureParent(path);
  std::ofstream out(hostPath(path), std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // Lets mktime work out whether daylight saving time holds on that date; a fixed 0 would shift
  // summer times where it is kept.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// The description format is in kDescriptionFormat (boardkit.h), which mkboard --help
// prints.
std::string buildBoard(std::string_view description, const std::string& root, std::time_t now) {
  std::filesystem::create_directories(hostPath(root));
  std::map<char, std::string> drives;
  std::map<int, std::string> areaRecords;
  std::string config, header, footer, env;
  std::string currentList;
  std::string currentDir;

  // Where dorantek, run in `root`, finds the files of an area path; empty where that
  // lies outside the board (an unmapped drive, the host's root), whose files stay off
  // disk.
  const auto hostDirOf = [&](const std::string& dosPath) {
    std::string path = dosPath;
    std::string base = root;
    if (path.size() >= 2 && path[1] == ':') {
      const auto it = drives.find(static_cast<char>(std::toupper(path[0])));
      if (it == drives.end()) return std::string();  // unmapped: files stay off disk
      base = it->second;
      path = path.substr(2);
    } else if (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
      // The root of the current drive: the mapped drive whose directory holds the
      // board's directory, the most specific one when several do.
      const auto here = std::filesystem::path(root).lexically_normal();
      std::string best;
      std::size_t bestLength = 0;
      for (const auto& [letter, dir] : drives) {
        const auto drive = std::filesystem::path(dir).lexically_normal();
        const auto inside = here.lexically_relative(drive);
        // A relative path that starts with ".." means the drive's directory does not hold the
        // board. With the board at /t/b, a drive at /t/ gives "b" and one at /t/b/ gives ".", so
        // both pass and the longer one wins.
        if (inside.empty() || *inside.begin() == "..") continue;
        const std::size_t length = drive.native().size();
        if (best.empty() || length > bestLength) {
          best = dir;
          bestLength = length;
        }
      }
      if (best.empty()) return std::string();  // the host's root: not the board's
      base = best;
    }
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    return base + "/" + path;
  };

  const auto directive = [&](const std::string& line) {
    const std::vector<std::string> f = splitFields(line);
    const std::string& kind = f[0];
    // Checks the field count, then that a directive which adds to a list comes after an area. For
    // blank only the second check matters, since splitFields gives at least one field.
    const auto need = [&](std::size_t n) {
      if (f.size() < n) throw std::runtime_error("too few fields: " + line);
      if (kind != "cfg" && kind != "header" && kind != "footer" && kind != "drive" &&
          kind != "mkdir" && kind != "area" && currentList.empty()) {
        throw std::runtime_error("no area before: " + line);
      }
    };
    // A record's name field holds at most 12 characters (8.3 with its dot); a longer
    // one would not be the file named.
    const auto recordName = [&](const std::string& field) {
      // Unescaped before it is measured, so \x82 counts as one character.
      std::string name = unescape(field);
      if (name.size() > 12) {
        throw std::runtime_error("file name longer than 12 characters: " + name);
      }
      return name;
    };
    if (kind == "cfg") {
      need(2);
      config += unescape(f[1]) + "\r\n";
    } else if (kind == "header") {
      need(2);
      header += unescape(f[1]) + "\r\n";
    } else if (kind == "footer") {
      need(2);
      footer += unescape(f[1]) + "\r\n";
    } else if (kind == "drive") {
      need(3);
      const char letter = static_cast<char>(std::toupper(f[1][0]));
      drives[letter] = root + "/" + f[2];
      std::filesystem::create_directories(hostPath(drives[letter]));
      env += std::string("DORANTEK_DRIVE_") + letter + "=" + drives[letter] + "\n";
    } else if (kind == "mkdir") {
      need(2);
      std::filesystem::create_directories(hostPath(root + "/" + f[1]));
    } else if (kind == "area") {
      need(5);
      const int n = std::stoi(f[1]);
      areaRecords[n] =
          areaRecord(unescape(f[2]), unescape(f[3]), static_cast<std::uint16_t>(std::stoi(f[4])),
                     f.size() > 5 ? unescape(f[5]) : std::string());
      currentList = root + "/FILEAREA." + std::to_string(n);
      // Written at once, so that an area without record lines still has a list; a number given
      // again starts over with an empty one.
      writeFile(currentList, {});
      // Uses the drives known so far; a drive line further down does not change it. When it is
      // empty, records are still written but no files are made.
      currentDir = hostDirOf(unescape(f[3]));
    } else if (kind == "file") {
      need(5);
      const std::string name = recordName(f[1]);
      appendFile(currentList, fileRecord(name, unescape(f[4])));
      const std::string onDisk = f.size() > 5 ? unescape(f[5]) : name;
      if (!currentDir.empty()) {
        makeFile(currentDir + "/" + onDisk, std::stoull(f[2]), parseWhen(f[3], now));
      }
    } else if (kind == "unlisted") {
      need(4);
      if (!currentDir.empty()) {
        makeFile(currentDir + "/" + unescape(f[1]), std::stoull(f[2]), parseWhen(f[3], now));
      }
    } else if (kind == "lost") {
      need(3);
      appendFile(currentList, fileRecord(recordName(f[1]), unescape(f[2])));
    } else if (kind == "desc") {
      need(2);
      appendFile(currentList, fileRecord({}, unescape(f[1])));
    } else if (kind == "blank") {
      need(1);
      appendFile(currentList, fileRecord({}, {}));
    } else {
      throw std::runtime_error("unknown directive: " + line);
    }
  };

  std::size_t start = 0;
  int lineNumber = 0;
  while (start < description.size()) {
    std::size_t end = description.find('\n', start);
    // The last line may lack its newline; start then becomes size + 1, which ends the loop.
    if (end == description.npos) end = description.size();
    std::string line(description.substr(start, end - start));
    start = end + 1;
    // Counted before blank and comment lines are skipped, so that the number in an error matches
    // the description text.
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    try {
      directive(line);
    } catch (const std::exception& e) {
      // Also takes in what std::stoi and the filesystem calls throw, so that these too reach the
      // caller as a runtime_error with the line number.
      throw std::runtime_error("line " + std::to_string(lineNumber) + ": " + e.what());
    }
  }
  std::string database;
  const int last = areaRecords.empty() ? 0 : areaRecords.rbegin()->first;
  // A record's place in the database is its area number, so gaps must be filled: with areas 1 and
  // 3 given, area 2 becomes 429 zero bytes and area 3 starts at byte 858.
  for (int n = 1; n <= last; ++n) {
    const auto it = areaRecords.find(n);
    database += it != areaRecords.end() ? it->second : areaRecord({}, {}, 0);
  }
  writeFile(root + "/Filearea.bbs", database);
  writeFile(root + "/Dorantek.cfg", config);
  if (!header.empty()) writeFile(root + "/HEADER.TXT", header);
  if (!footer.empty()) writeFile(root + "/FOOTER.TXT", footer);
  return env;
}

}  // namespace boardkit
