// The health report's findings as a member of the JSON catalogue ("health"),
// described field by field in docs/json.md.
#pragma once

#include <functional>
#include <string_view>

#include "outputs/healthfindings.h"
#include "outputs/healthreport.h"
#include "outputs/jsoncatalogue.h"

namespace dorantek {

// Writes `findings` as one JSON object in UTF-8, indented to stand as a member
// of the catalogue's top-level object: the configured level, one array per kind
// of finding in report order, and the totals. The board's text is transcoded as
// the catalogue's is, host paths and names on disk as the text report shows
// them. Handed to `write` in pieces of about 64 KiB.
void writeHealthJson(const HealthFindings& findings,
                     const std::function<void(std::string_view)>& write);

// The findings of `audit` for the catalogue; the audit must have been told of
// the run's end before the catalogue is.
class HealthSection final : public CatalogueSection {
 public:
  explicit HealthSection(const HealthAudit& audit) : audit_(audit) {}
  std::string_view memberName() const override { return "health"; }
  void writeValue(const std::function<void(std::string_view)>& write) override {
    writeHealthJson(audit_.findings(), write);
  }

 private:
  const HealthAudit& audit_;
};

}  // namespace dorantek
