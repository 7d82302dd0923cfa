/*
 * Gathers the arrived and updated files while the areas go by and writes them as one message text
 * at the end. entry() collects a file with its continuation lines, keepPending() stores it in
 * kept_, and streamEnds() reads kept_ twice, first to measure the size column and then to write.
 * The text has to wait because the ledger may still find that a file kept earlier was only moved.
 * runBegins() must come first, since it sets out_.
 */
#include "outputs/announcement.h"

#include <utility>

#include "outputs/textescape.h"

namespace dorantek {

namespace {

using health::putNumber;
using health::putText;

// One kept file: its area, arrival number, whether updated, size, stamp,
// name and description lines.
void readKept(health::SpillReader& reader, int& area, std::uint64_t& arrival,
              manifest::AnnouncedFile& file) {
  // The spill carries no field tags: these reads must match the order in which keepPending() puts
  // the fields, so change both together.
  area = static_cast<int>(reader.number());
  arrival = reader.number();
  file.updated = reader.number() != 0;
  // The size is stored as two 32-bit halves, low half first: 5,000,000,000 bytes are 705,032,704
  // and then 1. The low half is read in its own statement because the operands of | have no fixed
  // order of evaluation.
  const std::uint64_t low = reader.number();
  file.size = low | (static_cast<std::uint64_t>(reader.number()) << 32);
  file.stamp = reader.number();
  reader.text(file.name);
  file.description.resize(reader.number());
  for (std::string& line : file.description) reader.text(line);
}

}  // namespace

Announcement::Announcement(FileSystem& fileSystem, Publication& publication, PlannedId file,
                           const ManifestLedger& ledger, manifest::AnnouncementStyle style)
    : publication_(publication),
      file_(file),
      ledger_(ledger),
      style_(std::move(style)),
      kept_(fileSystem) {}

Announcement::~Announcement() = default;

void Announcement::runBegins(const RunStart& /*start*/) { out_ = &publication_.open(file_); }

void Announcement::areaBegins(const AreaInfo& area) {
  area_ = area.number;
  areaNames_[area.number] = area.record.areaName;
}

void Announcement::keepPending() {
  if (!pending_) return;
  // Clearing the flag makes a repeated call do nothing, so areaEnds() and streamEnds() can both
  // call this. The call in areaEnds() also stores the last file of an area while area_ still holds
  // its number.
  pending_ = false;
  note_.clear();
  putNumber(note_, static_cast<std::uint32_t>(area_));
  putNumber(note_, static_cast<std::uint32_t>(pendingArrival_));
  putNumber(note_, pendingFile_.updated ? 1 : 0);
  putNumber(note_, static_cast<std::uint32_t>(pendingFile_.size));
  putNumber(note_, static_cast<std::uint32_t>(pendingFile_.size >> 32));
  putNumber(note_, pendingFile_.stamp);
  putText(note_, pendingFile_.name);
  putNumber(note_, static_cast<std::uint32_t>(pendingFile_.description.size()));
  for (const std::string& line : pendingFile_.description) putText(note_, line);
  kept_.append(note_.data(), note_.size());
}

void Announcement::entry(const Entry& entry) {
  if (entry.kind == EntryKind::kContinuation) {
    // Continuations of a file that is not announced find nothing pending and are dropped.
    if (pending_) pendingFile_.description.push_back(entry.record.description);
    return;
  }
  // Whatever is not a continuation closes the file before it, so this comes ahead of the tests
  // that may return.
  keepPending();
  if (entry.kind != EntryKind::kFile) return;
  const FileHistory& history = ledger_.history();
  if (history.arrival != Arrival::kArrived && history.arrival != Arrival::kUpdated) return;
  pending_ = true;
  pendingArrival_ = history.arrivalNumber;
  pendingFile_.name.assign(recordFileName(entry.record));
  pendingFile_.size = entry.found->size;
  pendingFile_.stamp = entry.found->stamp;
  pendingFile_.updated = history.arrival == Arrival::kUpdated;
  pendingFile_.description.assign(1, entry.record.description);
}

void Announcement::areaEnds(const AreaInfo& /*area*/, const AreaTally& /*tally*/) { keepPending(); }

void Announcement::streamEnds() {
  keepPending();
  written_ = true;
  const auto announced = [this](std::uint64_t arrival) {
    // An update carries arrival number 0 and is announced without asking about a move.
    return arrival == 0 || !ledger_.isMoved(arrival);
  };
  // The widest size first, for the columns; and whether there is anything.
  std::size_t sizeWidth = 0;
  bool any = false;
  int area = 0;
  std::uint64_t arrival = 0;
  manifest::AnnouncedFile file;
  std::string size;
  for (health::SpillReader reader(kept_); !reader.atEnd();) {
    readKept(reader, area, arrival, file);
    if (!announced(arrival)) continue;
    any = true;
    size.clear();
    manifest::appendGroupedDecimal(size, file.size);
    sizeWidth = std::max(sizeWidth, size.size());
  }
  // The dereference of previousRun() below relies on this test.
  if (!any || !ledger_.previousRun()) return;

  manifest::AnnouncementText text(style_, *ledger_.previousRun(), sizeWidth,
                                  [this](std::string_view piece) { out_->write(piece); });
  // Areas are numbered from 1, so 0 means that none is open yet. Since any is true, the loop opens
  // at least one area, and the endArea() after it has one to close.
  int open = 0;
  for (health::SpillReader reader(kept_); !reader.atEnd();) {
    readKept(reader, area, arrival, file);
    if (!announced(arrival)) continue;
    if (area != open) {
      if (open != 0) text.endArea();
      open = area;
      text.beginArea(area, areaNames_[area]);
    }
    text.file(file);
  }
  text.endArea();
  text.finish();
}

void Announcement::runEnds(const RunEnd& /*end*/) {
  if (!written_) streamEnds();
  out_->close();
}

}  // namespace dorantek
