// DOS paths and names as the host layer reads them: drive letters, both kinds of
// separators, case-blind names and the wildcards ? and *. Pure functions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dorantek {

struct DosPath {
  char drive = 0;                            // upper-case drive letter, or 0 for none
  bool fromRoot = false;                     // starts with a separator
  std::vector<std::string_view> components;  // non-empty components, in order
  bool endsWithSeparator = false;            // names a directory, not a file
};

// Splits `path` (which must outlive the result) into its parts. Backslash and
// slash both separate; empty components are dropped.
DosPath parseDosPath(std::string_view path);

// The components that `path` leaves below its base (its drive's root, the root
// of the current drive, or the current directory), each in the host's spelling:
// "." is the same directory; ".." goes back one component, and above the base a
// relative path climbs, as a `up` part, only as far as the root of the current
// drive, `climbable()` levels above the current directory (asked once, at the
// first ".." that needs it); a path from a root stays at that root.
// `spell(parts, component)` gives the host's name of `component` in the directory
// that `parts`, the components walked so far, lead to.
template <typename Part, typename Spell, typename Climbable>
std::vector<Part> walkDosPath(const DosPath& path, const Part& up, Spell spell,
                              Climbable climbable) {
  const bool relative = path.drive == 0 && !path.fromRoot;
  std::vector<Part> parts;
  std::size_t ups = 0;
  int levels = -1;
  for (const std::string_view component : path.components) {
    if (component == ".") continue;
    if (component == "..") {
      if (parts.size() > ups) {
        parts.pop_back();
      } else if (relative) {
        if (levels < 0) levels = std::max(climbable(), 0);
        if (ups < static_cast<std::size_t>(levels)) {
          parts.push_back(up);
          ++ups;
        }
      }
      continue;
    }
    parts.push_back(spell(parts, component));
  }
  return parts;
}

// True when `path` names a directory, not a file: it ends with a separator, has
// no components, or ends with "." or "..".
bool namesDirectory(const DosPath& path);

// Splits `path` after its last separator (or after a leading "X:" when it has
// none): the directory part keeps the separator, the name is the rest.
void splitDirectory(std::string_view path, std::string_view& directory, std::string_view& name);

bool isSeparator(char c);

// Letters folded to lower case: ASCII and the ten letter pairs of code page 437
// (Ç ç, Ü ü, É é, Ä ä, Å å, Æ æ, Ö ö, Ñ ñ, Σ σ, Φ φ); every other byte unchanged.
char foldCase(char c);
std::string foldCase(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

bool hasWildcards(std::string_view name);

// True when `name` fits `pattern`, where "?" stands for any one byte and "*" for
// any run of bytes, letters compared without regard to case.
bool wildcardMatch(std::string_view pattern, std::string_view name);

// "DORANTEK_DRIVE_" and the drive letter.
std::string driveVariableName(char drive);

}  // namespace dorantek
