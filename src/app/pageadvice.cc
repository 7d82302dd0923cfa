/*
 * Warns on the console when a single HTML page was asked for and the run found too many files for
 * it.
 */
#include "app/pageadvice.h"

#include <string>

#include "app/diagnostics.h"
#include "run/interrupts.h"

namespace dorantek {

void advisePageSize(Console& console, const Options& options, const ListTotals& totals) {
  // The limit itself passes: 50,000 files stay silent, 50,001 bring the warning.
  if (options.htmlPath.empty() || totals.totalFiles <= kLargePageFiles) return;
  consoleWarn(console, "the page " + options.htmlPath + " lists " +
                           groupedDecimal(totals.totalFiles) +
                           " files, too many for a browser to load quickly; --site DIR "
                           "writes pages of 1,000 files and a search of the whole board.");
}

}  // namespace dorantek
