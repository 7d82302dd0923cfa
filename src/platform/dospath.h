// DOS paths and names as the host layer reads them: drive letters, both kinds of
// separators, case-blind names and the wildcards ? and *. Pure functions.
#pragma once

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
