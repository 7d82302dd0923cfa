/*
 * Compares an area's records with the rows kept of the previous run, through a hash table of
 * folded names. begin() indexes the previous rows, match() pairs the records one by one and builds
 * their new rows, and end() reports the previous rows left over and hands the new ones out
 * unsorted. sortRows puts them in the order the next run's begin() needs. The arrival count runs
 * on from area to area.
 */
#include "outputs/manifest/areamatch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "outputs/textescape.h"
#include "platform/dospath.h"

namespace dorantek::manifest {

namespace {

// The look-ups' folding of each byte, as a table.
const std::array<char, 256>& foldTable() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> out{};
    for (int i = 0; i < 256; ++i) out[static_cast<std::size_t>(i)] = foldCase(static_cast<char>(i));
    return out;
  }();
  return table;
}

}  // namespace

void AreaMatch::NameTable::clear() {
  ++generation_;
  used_ = 0;
}

AreaMatch::Slot& AreaMatch::NameTable::operator[](const NameKey& key) {
  // At most half full, so that find() always meets a free cell and stops: 64 cells take 32 names.
  // This also gives an empty table its first cells before find() takes a mask of their number.
  if (2 * (used_ + 1) > cells_.size()) grow();
  Cell& cell = find(key);
  if (cell.generation != generation_) {
    cell = Cell{key, Slot{}, generation_};
    ++used_;
  }
  return cell.slot;
}

AreaMatch::NameTable::Cell& AreaMatch::NameTable::find(const NameKey& key) {
  // A mask works as a remainder only for a power of two, which grow() keeps by doubling from 64.
  const std::size_t mask = cells_.size() - 1;
  for (std::size_t at = key.hash() & mask;; at = (at + 1) & mask) {
    Cell& cell = cells_[at];
    if (cell.generation != generation_ || cell.key == key) return cell;
  }
}

void AreaMatch::NameTable::grow() {
  std::vector<Cell> old(std::max<std::size_t>(64, cells_.size() * 2));
  old.swap(cells_);
  for (const Cell& cell : old) {
    if (cell.generation == generation_) find(cell.key) = cell;
  }
}

void AreaMatch::begin(int area, std::vector<OldRow> previous) {
  area_ = static_cast<std::uint8_t>(area);
  old_ = std::move(previous);
  rows_ = newPool_.take();
  names_.clear();
  for (std::uint32_t i = 0; i < old_.size(); ++i) {
    Slot& slot = names_[old_[i].row.folded];
    // Rows of one name lie side by side in the manifest's order, so the first index and a count
    // are enough to reach them.
    if (slot.oldCount++ == 0) slot.first = i;
  }
}

FileHistory AreaMatch::match(const Entry& entry, const Moment& now, bool firstRun,
                             Changes& changes) {
  const std::string_view name = recordFileName(entry.record);
  FileRow& row = rows_.emplace_back();
  const std::array<char, 256>& fold = foldTable();
  char folded[kNameSize];
  const std::size_t length = std::min(name.size(), kNameSize);
  for (std::size_t i = 0; i < length; ++i) folded[i] = fold[static_cast<unsigned char>(name[i])];
  row.folded = NameKey::of(std::string_view(folded, length));
  row.name.set(name);
  row.area = area_;
  Slot& slot = names_[row.folded];
  row.occurrence = ++slot.seen;
  // The second record of a name whose two previous rows start at index 5 takes 5 + 2 - 1 = 6; a
  // third gets none.
  OldRow* old = row.occurrence <= slot.oldCount ? &old_[slot.first + row.occurrence - 1] : nullptr;
  if (old != nullptr) old->matched = true;
  // A previous row of a file never found counts as no row: the file arrives once it is found.
  const bool wasFound = old != nullptr && old->row.found;
  FileHistory history;

  if (entry.kind == EntryKind::kLost) {
    // Kept as it was last found: a night without the area's drive must not
    // make its files arrive again the next.
    row.lost = true;
    if (wasFound) {
      // The copy is marked found, so it passes through several lost runs in a row, and a file back
      // with the same size and stamp is unchanged.
      row.found = true;
      row.size = old->row.size;
      row.stamp = old->row.stamp;
      row.firstFound = old->row.firstFound;
      history.firstFound = old->row.firstFound;
    }
    history.arrival = Arrival::kLost;
    return history;
  }

  const FoundFile& found = *entry.found;
  row.found = true;
  row.size = found.size;
  row.stamp = found.stamp;
  row.firstFound = wasFound ? old->row.firstFound : now;
  history.firstFound = row.firstFound;
  if (found.beingWritten) {
    // A list this run writes changes as the run goes: recorded as it was
    // before, never announced.
    if (wasFound) {
      row.size = old->row.size;
      row.stamp = old->row.stamp;
    }
    history.arrival = firstRun ? Arrival::kRecorded : Arrival::kUnchanged;
    return history;
  }
  if (firstRun) {
    history.arrival = Arrival::kRecorded;
    return history;
  }
  if (!wasFound) {
    history.arrival = Arrival::kArrived;
    history.arrivalNumber = ++arrivals_;
    changes.arrived(row, entry.position, arrivals_);
    return history;
  }
  if (old->row.size == found.size && old->row.stamp == found.stamp) {
    history.arrival = Arrival::kUnchanged;
    return history;
  }
  history.arrival = Arrival::kUpdated;
  changes.updated(row, entry.position, old->row.size, old->row.stamp);
  return history;
}

std::vector<FileRow> AreaMatch::end(Changes& changes) {
  for (const OldRow& old : old_) {
    if (!old.matched) changes.gone(old.row);
  }
  oldPool_.give(std::move(old_));
  old_ = {};
  std::vector<FileRow> rows = std::move(rows_);
  rows_ = {};
  return rows;
}

void sortRows(std::vector<FileRow>& rows) {
  // Records are often in name order already.
  const auto less = [](const FileRow& a, const FileRow& b) {
    // Occurrence decides between equal names, since match() picks a previous row by its place
    // among them.
    return a.folded == b.folded ? a.occurrence < b.occurrence : a.folded < b.folded;
  };
  if (!std::is_sorted(rows.begin(), rows.end(), less)) std::sort(rows.begin(), rows.end(), less);
}

}  // namespace dorantek::manifest
