// The advice that a page of the whole board is large: a browser takes long to
// load a single page of many files and to filter it (at 400,000 files, 115 MB
// and more than a minute), where the web site's pages hold 1,000 files each and
// search the whole board.
#pragma once

#include <cstdint>

#include "app/options.h"
#include "platform/platform.h"
#include "run/entry.h"

namespace dorantek {

// Files found above which the page is advised against.
inline constexpr std::uint64_t kLargePageFiles = 50000;

// With --html and more than kLargePageFiles files found, writes one warning
// suggesting --site; the page itself is written as ever.
void advisePageSize(Console& console, const Options& options, const ListTotals& totals);

}  // namespace dorantek
