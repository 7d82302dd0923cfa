/*
 * Finds the existing areas by the numbers in their file extensions.
 */
#include "bbsdata/areascan.h"

#include "core/stop.h"
#include "core/textutil.h"

namespace dorantek {

std::string extensionOf(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view rest = dot == std::string_view::npos ? name : name.substr(dot + 1);
  return std::string(rest.substr(0, 3));
}

AreaSet scanAreaFiles(FileSystem& fileSystem) {
  const auto names = fileSystem.listFiles("filearea.*");
  if (!names || names->empty()) fatalStop(kNoAreaFiles);
  AreaSet areas;
  for (const std::string& name : *names) {
    // FILEAREA.12 gives 12; an extension that is no number is passed over.
    const ParsedInteger number = parseInteger(extensionOf(name));
    if (number.errorPos != 0) continue;
    // The low byte counts: 257 gives area 1, while 201 to 255 and 0 mark nothing.
    const int n = number.value & 0xFF;
    if (n >= 1 && n <= kMaxArea) areas.mark(n);
  }
  return areas;
}

}  // namespace dorantek
