/*
 * Gathers what arrived, was updated or went, as fixed-size notes in spill buffers, and finds the
 * files that only moved. arrived(), updated() and gone() append a note as the run finds it;
 * arrivals, and gone rows that had been found, also get a sort key. pairMoved() runs after the
 * last of them: it merges the two sorted key streams and marks both sides of a pair, and the
 * counts and forEach methods then leave the marked notes out. Arrivals are known by their number
 * from 1, gone rows by their place from 0.
 */
#include "outputs/manifest/changes.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace dorantek::manifest {

namespace {

// What the report needs of an arrived or updated file, by its place in the run.
struct ArrivedNote {
  std::uint64_t size;
  std::uint64_t previousSize;
  DosStamp stamp;
  DosStamp previousStamp;
  std::uint32_t position;
  std::uint8_t area;
  std::uint8_t updated;
  ShortName name;
};

// A gone row, by area and name.
struct GoneNote {
  std::uint64_t size;
  DosStamp stamp;
  DosStamp firstFound;
  std::int32_t firstFoundOffset;
  std::uint8_t area;
  std::uint8_t found;
  ShortName name;
};

// One size and stamp serve both sides, which pair only when these agree; the names are kept twice
// because their spelling before folding may differ.
struct MovedNote {
  std::uint64_t size;
  DosStamp stamp;
  std::uint8_t fromArea;
  std::uint8_t toArea;
  ShortName fromName;
  ShortName toName;
};

// Clears the padding along with the fields, since the whole object is written out as bytes.
template <typename T>
T cleared() {
  T value;
  std::memset(&value, 0, sizeof value);
  return value;
}

// Raw bytes of this process, read back as the same type by forEachNote, so a note must hold no
// pointers or owning members.
template <typename T>
void appendNote(health::SpillBuffer& spill, const T& note) {
  spill.append(reinterpret_cast<const char*>(&note), sizeof note);
}

// Hands each note of `spill` to `each` with its place, in order, read in blocks.
template <typename T, typename Each>
void forEachNote(const health::SpillBuffer& spill, Each each) {
  constexpr std::size_t kBlock = 1024;
  std::vector<T> block;
  const std::uint64_t count = spill.size() / sizeof(T);
  for (std::uint64_t at = 0; at < count;) {
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, count - at));
    block.resize(take);
    spill.read(at * sizeof(T), reinterpret_cast<char*>(block.data()), take * sizeof(T));
    for (std::size_t i = 0; i < take; ++i) each(at + i, block[i]);
    at += take;
  }
}

}  // namespace

// Longer names are cut to kNameSize; bytes past length are left as they were, so names are
// compared through view().
void ShortName::set(std::string_view name) {
  length = static_cast<std::uint8_t>(std::min(name.size(), kNameSize));
  std::memcpy(bytes, name.data(), length);
}

NameKey NameKey::of(std::string_view folded) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, folded.data(), std::min(folded.size(), kNameSize));
  NameKey key;
  for (int i = 0; i < 8; ++i) {
    // First byte highest, so comparing the words as numbers follows the order of the bytes, and a
    // name sorts before its longer forms: "AB" gives high 0x4142000000000000 and low 0.
    key.high = (key.high << 8) | bytes[i];
    key.low = (key.low << 8) | bytes[8 + i];
  }
  return key;
}

ShortName NameKey::name() const {
  ShortName out;
  std::memset(&out, 0, sizeof out);
  for (std::size_t i = 0; i < kNameSize; ++i) {
    const std::uint64_t word = i < 8 ? high : low;
    // Undoes of(): byte 0 is shifted down by 56 from high, byte 9 by 48 from low; the first zero
    // byte is padding and ends the name.
    const auto byte = static_cast<char>((word >> (56 - 8 * (i % 8))) & 0xFF);
    if (byte == 0) break;
    out.bytes[out.length++] = byte;
  }
  return out;
}

std::size_t NameKey::hash() const {
  // The name table uses only the low bits, and those of a short name's words are zero, so the
  // upper bits have to be mixed down; without it "A" and "B" would start at the same cell.
  std::uint64_t h = (high ^ (low * 0x9E3779B97F4A7C15u)) * 0xBF58476D1CE4E5B9u;
  h ^= h >> 31;
  h *= 0x94D049BB133111EBu;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

FileRow FileRow::of(const Row& row, std::string_view folded) {
  FileRow out;
  out.folded = NameKey::of(folded);
  out.size = row.size;
  out.stamp = row.stamp;
  out.occurrence = row.occurrence;
  out.firstFound = row.firstFound;
  out.name.set(row.name);
  out.area = static_cast<std::uint8_t>(row.area);
  out.found = row.found;
  out.lost = row.lost;
  return out;
}

Row FileRow::row() const {
  Row out;
  out.area = area;
  out.name.assign(name.view());
  out.occurrence = occurrence;
  out.found = found;
  out.size = size;
  out.stamp = stamp;
  out.lost = lost;
  out.firstFound = firstFound;
  return out;
}

// Name, size and stamp come first, as pairMoved() needs files that may pair side by side; area and
// index only fix the order within such a group.
bool Changes::MoveKeyLess::operator()(const MoveKey& a, const MoveKey& b) const {
  const int names = a.folded.view().compare(b.folded.view());
  if (names != 0) return names < 0;
  if (a.size != b.size) return a.size < b.size;
  if (a.stamp != b.stamp) return a.stamp < b.stamp;
  if (a.area != b.area) return a.area < b.area;
  return a.index < b.index;
}

Changes::Changes(FileSystem& fileSystem)
    : arrived_(fileSystem),
      gone_(fileSystem),
      moved_(fileSystem),
      arrivedKeys_(fileSystem),
      goneKeys_(fileSystem) {}

Changes::MoveKey Changes::moveKeyOf(const FileRow& row, std::uint64_t index) {
  auto key = cleared<MoveKey>();
  key.size = row.size;
  key.stamp = row.stamp;
  key.index = static_cast<std::uint32_t>(index);
  key.area = row.area;
  key.folded = row.folded.name();
  key.name = row.name;
  return key;
}

void Changes::arrived(const FileRow& row, std::uint32_t position, std::uint64_t arrival) {
  auto note = cleared<ArrivedNote>();
  note.size = row.size;
  note.stamp = row.stamp;
  note.position = position;
  note.area = row.area;
  note.name = row.name;
  appendNote(arrived_, note);
  arrivals_ = arrival;
  arrivedKeys_.add(moveKeyOf(row, arrival));
}

// No sort key is added: an updated file is still in its area and cannot have moved.
void Changes::updated(const FileRow& row, std::uint32_t position, std::uint64_t previousSize,
                      DosStamp previousStamp) {
  auto note = cleared<ArrivedNote>();
  note.size = row.size;
  note.previousSize = previousSize;
  note.stamp = row.stamp;
  note.previousStamp = previousStamp;
  note.position = position;
  note.area = row.area;
  note.updated = 1;
  note.name = row.name;
  appendNote(arrived_, note);
}

void Changes::gone(const FileRow& row) {
  auto note = cleared<GoneNote>();
  note.size = row.size;
  note.stamp = row.stamp;
  note.firstFound = row.firstFound.stamp;
  note.firstFoundOffset = row.firstFound.utcOffsetMinutes;
  note.area = row.area;
  note.found = row.found ? 1 : 0;
  note.name = row.name;
  appendNote(gone_, note);
  // Counted for rows never found as well, so that the index stays the note's place in gone_.
  const std::uint64_t index = goneRows_++;
  if (!row.found) return;  // nothing to know it by elsewhere
  goneKeys_.add(moveKeyOf(row, index));
}

// Both sides sorted by what pairs them, merged as two streams; each group of
// one name, size and stamp pairs its arrivals with its gone rows of other
// areas, in order.
void Changes::pairMoved() {
  // One more than the arrivals, whose numbers start at 1; place 0 stays unused.
  movedArrivals_.assign(arrivals_ + 1, false);
  movedGone_.assign(goneRows_, false);
  arrivedKeys_.finish();
  goneKeys_.finish();
  auto arrived = arrivedKeys_.cursor();
  auto gone = goneKeys_.cursor();
  const auto sameFile = [](const MoveKey& a, const MoveKey& b) {
    return a.folded.view() == b.folded.view() && a.size == b.size && a.stamp == b.stamp;
  };
  const MoveKeyLess less;
  MoveKey a;
  MoveKey g;
  bool haveA = arrived.next(a);
  bool haveG = gone.next(g);
  std::vector<MoveKey> arrivedGroup;
  std::vector<MoveKey> goneGroup;
  std::vector<bool> taken;
  while (haveA && haveG) {
    if (!sameFile(a, g)) {
      // The smaller key has no partner left on the other side, whose keys only grow.
      if (less(a, g)) {
        haveA = arrived.next(a);
      } else {
        haveG = gone.next(g);
      }
      continue;
    }
    const MoveKey group = a;
    arrivedGroup.clear();
    goneGroup.clear();
    for (; haveA && sameFile(a, group); haveA = arrived.next(a)) arrivedGroup.push_back(a);
    for (; haveG && sameFile(g, group); haveG = gone.next(g)) goneGroup.push_back(g);
    taken.assign(goneGroup.size(), false);
    for (const MoveKey& to : arrivedGroup) {
      for (std::size_t i = 0; i < goneGroup.size(); ++i) {
        // An arrival in area 5 passes over a gone row of area 5 and takes one of area 3; when
        // arrivals in areas 3 and 5 compete for a single row of area 1, area 3 gets it and the
        // other stays an arrival.
        if (taken[i] || goneGroup[i].area == to.area) continue;
        taken[i] = true;
        movedArrivals_[to.index] = true;
        movedGone_[goneGroup[i].index] = true;
        ++movedCount_;
        auto note = cleared<MovedNote>();
        note.size = to.size;
        note.stamp = to.stamp;
        note.fromArea = goneGroup[i].area;
        note.toArea = to.area;
        note.fromName = goneGroup[i].name;
        note.toName = to.name;
        appendNote(moved_, note);
        break;
      }
    }
  }
}

std::uint64_t Changes::arrivedCount() const {
  return arrived_.size() / sizeof(ArrivedNote) - movedCount_;
}

std::uint64_t Changes::goneCount() const { return goneRows_ - movedCount_; }

void Changes::forEachArrived(const std::function<void(const ArrivedFile&)>& each) const {
  ArrivedFile file;
  // Rises only for notes that are not updates, as the test below stops short before the increment
  // on an update; otherwise the numbers would drift from those match() gave.
  std::uint64_t arrival = 0;
  forEachNote<ArrivedNote>(arrived_, [&](std::uint64_t, const ArrivedNote& note) {
    // The arrivals are numbered in order among the notes, the updates aside.
    if (!note.updated && isMoved(++arrival)) return;
    file.file = ManifestFile{
        note.area, std::string(note.name.view()), true, note.size, note.stamp, std::nullopt};
    file.position = note.position;
    file.updated = note.updated != 0;
    file.previousSize = note.previousSize;
    file.previousStamp = note.previousStamp;
    each(file);
  });
}

void Changes::forEachGone(const std::function<void(const ManifestFile&)>& each) const {
  ManifestFile file;
  forEachNote<GoneNote>(gone_, [&](std::uint64_t index, const GoneNote& note) {
    if (index < movedGone_.size() && movedGone_[index]) return;
    file = ManifestFile{note.area,       std::string(note.name.view()),
                        note.found != 0, note.size,
                        note.stamp,      std::nullopt};
    if (note.found) file.firstFound = Moment{note.firstFound, note.firstFoundOffset};
    each(file);
  });
}

void Changes::forEachMoved(const std::function<void(const MovedFile&)>& each) const {
  MovedFile file;
  forEachNote<MovedNote>(moved_, [&](std::uint64_t, const MovedNote& note) {
    // Both sides are marked found because rows never found get no key and so cannot pair. The
    // notes were written in key order, hence by name.
    file.from =
        ManifestFile{note.fromArea, std::string(note.fromName.view()), true, note.size, note.stamp,
                     std::nullopt};
    file.to = ManifestFile{
        note.toArea, std::string(note.toName.view()), true, note.size, note.stamp, std::nullopt};
    each(file);
  });
}

}  // namespace dorantek::manifest
