/*
 * Takes DOS paths apart and compares names as text alone, without asking the file system. The
 * splitting functions hand out views into the caller's string, while equality and wildcard
 * matching share one fold table built at compile time, so they agree on which letters are equal.
 */
#include "platform/dospath.h"

#include <array>
#include <cstddef>
#include <utility>

namespace dorantek {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

namespace {
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

DosPath parseDosPath(std::string_view path) {
  DosPath out;
  if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) {
    // Clearing bit 0x20 turns "c" (0x63) into "C" (0x43); this holds only because isLetter has
    // passed the byte.
    out.drive = static_cast<char>(path[0] & ~0x20);
    path.remove_prefix(2);
  }
  // Tested after the drive is removed, so "C:\A" starts from the root but "C:A" does not.
  out.fromRoot = !path.empty() && isSeparator(path.front());
  out.endsWithSeparator = !path.empty() && isSeparator(path.back());
  std::size_t start = 0;
  // Runs one step past the last byte so that a final component without a separator after it is
  // still stored.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || isSeparator(path[i])) {
      if (i > start) out.components.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

bool namesDirectory(const DosPath& path) {
  if (path.endsWithSeparator || path.components.empty()) return true;
  const std::string_view last = path.components.back();
  return last == "." || last == "..";
}

void splitDirectory(std::string_view path, std::string_view& directory, std::string_view& name) {
  std::size_t cut = 0;
  if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) cut = 2;
  // Stops at the drive prefix: "C:A.TXT" splits into "C:" and "A.TXT", "C:\D\A.TXT" into "C:\D\"
  // and "A.TXT".
  for (std::size_t i = path.size(); i > cut; --i) {
    if (isSeparator(path[i - 1])) {
      cut = i;
      break;
    }
  }
  directory = path.substr(0, cut);
  name = path.substr(cut);
}

namespace {
// Each byte's case-blind form: ASCII letters and the letter pairs of code page
// 437 (Ç ç, Ü ü, É é, Ä ä, Å å, Æ æ, Ö ö, Ñ ñ, Σ σ, Φ φ) fold to the small letter.
constexpr std::array<char, 256> kFolded = [] {
  std::array<char, 256> out{};
  for (int b = 0; b < 256; ++b) out[static_cast<std::size_t>(b)] = static_cast<char>(b);
  for (int b = 'A'; b <= 'Z'; ++b) out[static_cast<std::size_t>(b)] = static_cast<char>(b + 0x20);
  constexpr std::array<std::pair<unsigned char, unsigned char>, 10> kPairs = {{
      {0x80, 0x87},
      {0x9A, 0x81},
      {0x90, 0x82},
      {0x8E, 0x84},
      {0x8F, 0x86},
      {0x92, 0x91},
      {0x99, 0x94},
      {0xA5, 0xA4},
      {0xE4, 0xE5},
      {0xE8, 0xED},
  }};
  for (const auto& [upper, lower] : kPairs) out[upper] = static_cast<char>(lower);
  return out;
}();
}  // namespace

// Without the cast, bytes from 0x80 up would be negative indexes where char is signed.
char foldCase(char c) { return kFolded[static_cast<unsigned char>(c)]; }

std::string foldCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = foldCase(c);
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  }
  return true;
}

bool hasWildcards(std::string_view name) { return name.find_first_of("?*") != name.npos; }

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  // Greedy matching with one backtrack point: the last "*" seen.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starAt = std::string_view::npos;
  std::size_t resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || foldCase(pattern[p]) == foldCase(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      // The last "*" takes one more byte and matching restarts behind it. With "*AB" and "AAB",
      // "B" fails on the second "A", so the name resumes at index 1 and fits.
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars may stand for nothing, but other pattern bytes left over fail: an empty name
  // fits "*" and not "?", and "*.*" needs a dot in the name.
  return p == pattern.size();
}

std::string driveVariableName(char drive) {
  std::string name = "DORANTEK_DRIVE_";
  name.push_back(drive);
  return name;
}

}  // namespace dorantek
