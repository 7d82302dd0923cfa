// Checks of the further outputs of a completed run against its lists, for the
// whole-run fuzz target: each fails by aborting with a word of what is wrong.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fuzzing {

// A name that a run's temporary files have, which the next run may remove as a
// leftover of one that was killed.
bool isTemporaryName(std::string_view name);

class OutputCheck {
 public:
  // `summary`: the summary list the run wrote, whose totals the other outputs
  // must agree with.
  explicit OutputCheck(std::string_view summary);

  // The UTF-8 copy of a list is that list, each character its CP437 byte.
  void utf8List(std::string_view cp437, std::string_view utf8) const;
  // Each member of the archive inflates to the list of its name (`lists`, by
  // file name folded to lower case), byte for byte, with its CRC.
  void zipArchive(std::string_view archive, const std::map<std::string, std::string>& lists) const;
  // The catalogue parses, and its totals (and, with `health`, its health
  // member's) are the summary's.
  void jsonCatalogue(std::string_view json, bool health) const;
  // The feed is well-formed XML.
  void atomFeed(std::string_view xml) const;
  // The report's files found and their bytes agree with the summary's totals.
  void healthReport(std::string_view report) const;

 private:
  std::uint64_t files_ = 0;
  std::uint64_t kilobytes_ = 0;
};

}  // namespace fuzzing
