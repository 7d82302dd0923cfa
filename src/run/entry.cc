/*
 * Decides what kind of line each record makes and sums up the files found. Records must be
 * classified in their order within an area, starting from a fresh state, because a nameless record
 * gets its meaning from those before it. Counting comes after classifying, as it relies on the
 * kind, kilobytes and newness set there.
 */
#include "run/entry.h"

#include "core/textutil.h"

namespace dorantek {

namespace {

constexpr std::string_view kNoName = "            ";  // twelve blanks

}  // namespace

// Compares with exactly twelve blanks, so a blank name of another length would count as a name.
bool namesFile(const FileRecord& record) { return record.fileName != kNoName; }

std::string lookUpPath(std::string_view areaPath, const FileRecord& record) {
  std::string path(areaPath);
  path.append(trimTrailingBlanks(record.fileName));
  return path;
}

// 0 and 1023 bytes give 1, 2047 gives 1 and 2048 gives 2.
std::uint64_t kilobytesOf(std::uint64_t size) { return size < 1024 ? 1 : size / 1024; }

void classifyEntry(Entry& entry, EntryState& state, DosStamp referenceStamp, int newDays) {
  entry.kb = 0;
  entry.isNew = false;
  if (!namesFile(entry.record)) {
    entry.found.reset();
    if (entry.record.description.empty()) {
      entry.kind = EntryKind::kBlank;
      state.afterBlank = true;
    } else {
      // `afterBlank` is left set by a comment, so following nameless lines remain comments until a
      // named record clears it.
      entry.kind = state.afterBlank ? EntryKind::kComment : EntryKind::kContinuation;
      entry.isNew = entry.kind == EntryKind::kContinuation && state.lastWasNew;
    }
    return;
  }
  state.afterBlank = false;
  // Cleared before the look-up's answer is tested, so that text continuing a lost file is not
  // marked new.
  state.lastWasNew = false;
  if (!entry.found) {
    entry.kind = EntryKind::kLost;
    return;
  }
  entry.kind = EntryKind::kFile;
  entry.kb = kilobytesOf(entry.found->size);
  entry.isNew = newDays != 0 && isNewerThanWindow(entry.found->stamp, referenceStamp, newDays);
  state.lastWasNew = entry.isNew;
}

void countEntry(const Entry& entry, AreaTally& tally) {
  if (entry.kind != EntryKind::kFile) return;
  tally.fileCount = addSaturating(tally.fileCount, 1);
  tally.kbTotal = addSaturating(tally.kbTotal, entry.kb);
  // A new file counts in both pairs of sums.
  if (entry.isNew) {
    tally.newCount = addSaturating(tally.newCount, 1);
    tally.newKbTotal = addSaturating(tally.newKbTotal, entry.kb);
  }
}

}  // namespace dorantek
