// One area's part of the classic lists: headings and footer in the all-files and
// new-files lists and a summary row.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "run/entry.h"

namespace dorantek {

inline constexpr std::size_t kAllFilesRuleWidth = 78;
inline constexpr std::size_t kNewFilesRuleWidth = 79;

// The heading of an area: two empty lines, a rule of `ruleWidth` bytes 0xF0, the
// area's name and level, the rule again; with CR LF.
std::string areaHeading(std::size_t ruleWidth, std::string_view name, int level);

// " -- N file(s) for NK." after an empty line, with CR LF.
std::string areaFooter(std::uint64_t count, std::uint64_t kilobytes);

// The summary row of an area: its start, written when the area begins, and the
// counts that end it, with CR LF.
std::string summaryRowStart(std::string_view name);
std::string summaryRowEnd(const AreaTally& tally);

}  // namespace dorantek
