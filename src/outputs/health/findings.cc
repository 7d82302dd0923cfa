/*
 * Counts, walks, sorts and waits for the findings. Lost files and case-only matches may lie partly
 * in `spilled` and partly in memory: counts and walks cover both, while sorting reorders only the
 * lists in memory. Same files may come through a future, which decides whether sortFindings
 * touches them.
 */
#include "outputs/healthfindings.h"

#include <algorithm>
#include <tuple>

namespace dorantek {

namespace {

// Area decides first, position only within one area: area 2, position 9 comes before area 3,
// position 1.
bool lessByPlace(const RecordPlace& a, const RecordPlace& b) {
  return std::tie(a.area, a.position) < std::tie(b.area, b.position);
}

}  // namespace

std::size_t lostCount(const HealthFindings& findings) {
  return findings.lost.size() + (findings.spilled ? findings.spilled->lostCount() : 0);
}

std::size_t caseOnlyCount(const HealthFindings& findings) {
  return findings.caseOnly.size() + (findings.spilled ? findings.spilled->caseOnlyCount() : 0);
}

void forEachLost(const HealthFindings& findings, const std::function<void(const LostFile&)>& each) {
  // Spilled entries go first, so the whole walk is in record order only if they precede those in
  // memory.
  if (findings.spilled) findings.spilled->forEachLost(each);
  for (const LostFile& lost : findings.lost) each(lost);
}

void forEachCaseOnly(const HealthFindings& findings,
                     const std::function<void(const CaseOnlyMatch&)>& each) {
  if (findings.spilled) findings.spilled->forEachCaseOnly(each);
  for (const CaseOnlyMatch& match : findings.caseOnly) each(match);
}

void sortFindings(HealthFindings& findings) {
  const auto byRecord = [](const auto& a, const auto& b) {
    return lessByPlace(a.record, b.record);
  };
  std::stable_sort(findings.lost.begin(), findings.lost.end(), byRecord);
  std::stable_sort(findings.caseOnly.begin(), findings.caseOnly.end(), byRecord);
  const auto firstArea = [](const std::vector<int>& areas) {
    // A finding for areas 3 and 5 sorts under 3; one without areas sorts as area 0.
    return areas.empty() ? 0 : areas.front();
  };
  std::stable_sort(
      findings.unlisted.begin(), findings.unlisted.end(),
      [&](const UnlistedFile& a, const UnlistedFile& b) {
        return std::make_tuple(firstArea(a.areas), std::cref(a.directory), std::cref(a.name)) <
               std::make_tuple(firstArea(b.areas), std::cref(b.directory), std::cref(b.name));
      });
  std::stable_sort(
      findings.caseVariants.begin(), findings.caseVariants.end(),
      [&](const CaseVariants& a, const CaseVariants& b) {
        return std::make_tuple(firstArea(a.areas), std::cref(a.directory), std::cref(a.names)) <
               std::make_tuple(firstArea(b.areas), std::cref(b.directory), std::cref(b.names));
      });
  std::stable_sort(findings.leftOut.begin(), findings.leftOut.end(),
                   [](const LeftOutArea& a, const LeftOutArea& b) { return a.area < b.area; });
  // Once there is a future the list is left as it is, even after a wait, since get() on a shared
  // future keeps it valid.
  if (!findings.sameFilesFound.valid()) sortSameFiles(findings.sameFiles);
}

void sortSameFiles(std::vector<SameFile>& sameFiles) {
  // Records are ordered first because the sort below compares each entry's front record; an entry
  // must therefore have at least one.
  for (SameFile& same : sameFiles) {
    std::stable_sort(same.records.begin(), same.records.end(),
                     [](const auto& a, const auto& b) { return lessByPlace(a.record, b.record); });
  }
  std::stable_sort(sameFiles.begin(), sameFiles.end(), [](const SameFile& a, const SameFile& b) {
    return lessByPlace(a.records.front().record, b.records.front().record);
  });
}

void waitForSameFiles(const HealthFindings& findings) {
  // get() also rethrows an exception stored by the task, which wait() would not.
  if (findings.sameFilesFound.valid()) findings.sameFilesFound.get();
}

}  // namespace dorantek
