// The manifest's changes as sections of the health report: Arrived (the files
// announced: arrived and updated), Gone and Moved.
#pragma once

#include <memory>

#include "outputs/healthreport.h"
#include "outputs/manifest.h"

namespace dorantek {

// The sections of `ledger`, which must have been told the stream's end before
// the report writes them.
std::unique_ptr<ReportSection> manifestReportSection(const ManifestLedger& ledger);

}  // namespace dorantek
