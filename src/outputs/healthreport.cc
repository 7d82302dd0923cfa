#include "outputs/healthreport.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "core/cp437.h"
#include "core/stop.h"
#include "core/textutil.h"
#include "platform/dospath.h"

namespace dorantek {

namespace {

std::string_view withoutTrailingBlanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

bool lessByPlace(const RecordPlace& a, const RecordPlace& b) {
  return std::tie(a.area, a.position) < std::tie(b.area, b.position);
}

bool matchesAny(const std::vector<std::string>& patterns, std::string_view name) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return wildcardMatch(pattern, name); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Taking stock

struct HealthAudit::Directory {
  HostDirectory host;
  std::uint32_t index = 0;  // in directoryOrder_
  std::vector<int> areas;   // the listed areas whose own directory it is
  bool stocked = false;     // read at the end of the first of those areas
  // Once stocked: the files no record has named yet.
  std::unordered_map<std::string, ListedFile> unlisted;
  std::vector<std::vector<std::string>> caseVariants;
  // Before it is stocked: what records of other areas named in it.
  std::unordered_set<std::string> namedEarlier;
  std::vector<std::string> patternsEarlier;
};

// One record that found a file: the file's name on disk and the record.
struct FoundNote {
  std::string diskName;
  std::uint32_t position = 0;
  std::uint8_t nameLength = 0;
  char name[12] = {};
};

// A directory the current area's look-ups searched, and what they found there.
struct HealthAudit::DirectoryUse {
  Directory* directory = nullptr;
  std::vector<FoundNote> found;       // in record order, until sorted by name on disk
  std::vector<std::string> patterns;  // the wildcard names that found a file
};

// One file found by one record, kept for the run to tell files named twice.
struct HealthAudit::Seen {
  std::uint64_t inode = 0;
  std::uint32_t position = 0;
  std::uint32_t directory = 0;  // index in directoryOrder_
  std::uint16_t device = 0;     // index in devices_
  std::uint8_t area = 0;
  std::uint8_t nameLength = 0;
  char name[12] = {};
};

HealthAudit::HealthAudit(FileSystem& fileSystem) : fileSystem_(fileSystem) {
  static_assert(sizeof(Seen) == 32, "one note per file found stays small");
}

HealthAudit::~HealthAudit() = default;

void HealthAudit::runBegins(const RunStart& start) {
  findings_.compiled = start.today;
  if (start.config != nullptr) findings_.configuredLevel = start.config->securityLevel;
}

void HealthAudit::areaLeftOut(int number, const AreaRecord& record) {
  LeftOutArea out;
  out.area = number;
  out.name = record.areaName;
  if (record.securityLevel > findings_.configuredLevel) {
    out.reason = LeftOutReason::kAboveLevel;
    out.level = record.securityLevel;
  } else if (!record.withholdText.empty()) {
    out.reason = LeftOutReason::kWithheld;
    out.withholdText = record.withholdText;
  } else if (record.nameSecondByte == 0) {
    out.reason = LeftOutReason::kShortName;
  } else {
    out.reason = LeftOutReason::kUnnamed;
  }
  findings_.areaNames[number] = record.areaName;
  findings_.leftOut.push_back(std::move(out));
}

HealthAudit::Directory* HealthAudit::directoryOf(std::string_view dosDirectory) {
  if (lastDirectory_ != nullptr && lastDosDirectory_ == dosDirectory) return lastDirectory_;
  lastDosDirectory_.assign(dosDirectory);
  auto known = dosDirectories_.find(lastDosDirectory_);
  if (known == dosDirectories_.end()) {
    Directory* directory = nullptr;
    if (auto host = fileSystem_.hostDirectoryOf(dosDirectory)) {
      auto& slot = directories_[host->identity];
      if (!slot) {
        slot = std::make_unique<Directory>();
        slot->host = std::move(*host);
        slot->index = static_cast<std::uint32_t>(directoryOrder_.size());
        directoryOrder_.push_back(slot.get());
      }
      directory = slot.get();
    }
    known = dosDirectories_.emplace(lastDosDirectory_, directory).first;
  }
  lastDirectory_ = known->second;
  // A directory that does not exist is asked again at the next record; keep the
  // short cut for directories found.
  if (lastDirectory_ == nullptr) lastDosDirectory_.clear();
  return known->second;
}

HealthAudit::DirectoryUse& HealthAudit::useOf(Directory& directory) {
  // An area searches one directory, or a few when names carry paths.
  for (auto& use : uses_) {
    if (use->directory == &directory) return *use;
  }
  uses_.push_back(std::make_unique<DirectoryUse>());
  uses_.back()->directory = &directory;
  return *uses_.back();
}

void HealthAudit::areaBegins(const AreaInfo& area) {
  area_ = area.number;
  areaPath_ = area.record.areaPath;
  findings_.areaNames[area.number] = area.record.areaName;
  ++findings_.totals.areasListed;
  // The directory that the area's plain names are looked up in.
  const std::string probe = areaPath_ + "X";
  std::string_view dosDirectory;
  std::string_view name;
  splitDirectory(probe, dosDirectory, name);
  Directory* own = directoryOf(dosDirectory);
  if (own == nullptr) {
    LeftOutArea out;
    out.area = area.number;
    out.name = area.record.areaName;
    out.reason = LeftOutReason::kNoDirectory;
    out.dosPath = area.record.areaPath;
    findings_.leftOut.push_back(std::move(out));
    return;
  }
  own->areas.push_back(area.number);
  useOf(*own);
}

void HealthAudit::entry(const Entry& entry) {
  ++findings_.totals.records;
  if (entry.kind != EntryKind::kLost && entry.kind != EntryKind::kFile) return;
  const std::string_view recordName = withoutTrailingBlanks(entry.record.fileName);
  path_.assign(areaPath_).append(recordName);
  std::string_view dosDirectory;
  std::string_view name;
  splitDirectory(path_, dosDirectory, name);
  Directory* directory = directoryOf(dosDirectory);
  if (entry.kind == EntryKind::kLost) {
    ++findings_.totals.lost;
    LostFile lost{
        RecordPlace{entry.area, entry.position, std::string(recordName)}, entry.record.description,
        directory != nullptr ? directory->host.path : std::string(), std::string(dosDirectory)};
    findings_.lost.push_back(std::move(lost));
    return;
  }
  const FoundFile& found = *entry.found;
  ++findings_.totals.filesFound;
  findings_.totals.bytesFound += found.size;
  if (directory == nullptr) return;  // gone since the look-up
  DirectoryUse& use = useOf(*directory);
  if (hasWildcards(name)) {
    if (std::find(use.patterns.begin(), use.patterns.end(), name) == use.patterns.end()) {
      use.patterns.emplace_back(name);
    }
  } else if (found.name != name) {
    findings_.caseOnly.push_back(
        CaseOnlyMatch{RecordPlace{entry.area, entry.position, std::string(recordName)}, found.name,
                      directory->host.path});
  }
  FoundNote& note = use.found.emplace_back();
  note.diskName = found.name;
  note.position = entry.position;
  note.nameLength = static_cast<std::uint8_t>(std::min(recordName.size(), sizeof note.name));
  std::memcpy(note.name, recordName.data(), note.nameLength);
}

void HealthAudit::takeStock(DirectoryUse& use) {
  Directory& directory = *use.directory;
  const bool first = !directory.areas.empty() && !directory.stocked;
  // The records' names and the directory's are matched in one pass over both,
  // sorted by name on disk.
  std::sort(use.found.begin(), use.found.end(), [](const FoundNote& a, const FoundNote& b) {
    return std::tie(a.diskName, a.position) < std::tie(b.diskName, b.position);
  });
  const auto foundHere = [&](std::string_view name) {
    const auto it = std::lower_bound(
        use.found.begin(), use.found.end(), name,
        [](const FoundNote& note, std::string_view key) { return note.diskName < key; });
    return it != use.found.end() && it->diskName == name;
  };
  const auto namedHere = [&](std::string_view name) {
    return foundHere(name) || matchesAny(use.patterns, name);
  };
  const auto namedBefore = [&](std::string_view name) {
    return (!directory.namedEarlier.empty() &&
            directory.namedEarlier.count(std::string(name)) != 0) ||
           matchesAny(directory.patternsEarlier, name);
  };
  // Only a file that may be reported as not listed needs its size and date.
  const auto wantDetails = [&](std::string_view name) {
    return first && !namedHere(name) && !namedBefore(name);
  };
  auto files = fileSystem_.listHostDirectory(directory.host, wantDetails);
  if (!files) files.emplace();
  std::sort(files->begin(), files->end(),
            [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });

  if (first) {
    // Names on disk that differ only in case, once per directory.
    std::vector<std::pair<std::string, std::uint32_t>> folded;
    folded.reserve(files->size());
    for (std::uint32_t i = 0; i < files->size(); ++i) {
      folded.emplace_back(foldCase((*files)[i].name), i);
    }
    std::sort(folded.begin(), folded.end());
    for (std::size_t i = 0; i < folded.size();) {
      std::size_t j = i + 1;
      while (j < folded.size() && folded[j].first == folded[i].first) ++j;
      if (j - i > 1) {
        std::vector<std::string> names;
        for (std::size_t k = i; k < j; ++k) names.push_back((*files)[folded[k].second].name);
        directory.caseVariants.push_back(std::move(names));
      }
      i = j;
    }
  }

  auto note = use.found.begin();
  for (ListedFile& file : *files) {
    while (note != use.found.end() && note->diskName < file.name) ++note;
    bool found = false;
    for (; note != use.found.end() && note->diskName == file.name; ++note) {
      found = true;
      Seen seen;
      seen.inode = file.identity.inode;
      seen.position = note->position;
      seen.directory = directory.index;
      const auto device =
          std::find(devices_.begin(), devices_.end(), file.identity.device) - devices_.begin();
      if (static_cast<std::size_t>(device) == devices_.size()) {
        devices_.push_back(file.identity.device);
      }
      seen.device = static_cast<std::uint16_t>(device);
      seen.area = static_cast<std::uint8_t>(area_);
      seen.nameLength = note->nameLength;
      std::memcpy(seen.name, note->name, sizeof seen.name);
      seen_.push_back(seen);
    }
    if (first) {
      if (file.detailed) directory.unlisted.emplace(file.name, std::move(file));
    } else if (directory.stocked) {
      if (!directory.unlisted.empty() && (found || matchesAny(use.patterns, file.name))) {
        directory.unlisted.erase(file.name);
      }
    } else if (found) {
      directory.namedEarlier.insert(file.name);
    }
  }
  if (!first && !directory.stocked) {
    directory.patternsEarlier.insert(directory.patternsEarlier.end(), use.patterns.begin(),
                                     use.patterns.end());
  }
  if (!first) return;
  directory.stocked = true;
  directory.namedEarlier = {};
  directory.patternsEarlier = {};
}

void HealthAudit::areaEnds(const AreaInfo& /*area*/, const AreaTally& /*tally*/) {
  for (auto& use : uses_) takeStock(*use);
  uses_.clear();
  dosDirectories_.clear();
  lastDirectory_ = nullptr;
  lastDosDirectory_.clear();
}

void HealthAudit::collectDirectories() {
  for (const Directory* directory : directoryOrder_) {
    if (directory->areas.empty()) continue;
    for (const auto& [name, file] : directory->unlisted) {
      ++findings_.totals.notListed;
      findings_.totals.notListedBytes += file.size;
      findings_.unlisted.push_back(
          UnlistedFile{directory->host.path, directory->areas, name, file.size, file.stamp});
    }
    for (const auto& names : directory->caseVariants) {
      findings_.caseVariants.push_back(CaseVariants{directory->host.path, directory->areas, names});
    }
  }
}

void HealthAudit::findSameFiles() {
  std::sort(seen_.begin(), seen_.end(), [](const Seen& a, const Seen& b) {
    return std::tie(a.device, a.inode, a.area, a.position) <
           std::tie(b.device, b.inode, b.area, b.position);
  });
  for (auto first = seen_.begin(); first != seen_.end();) {
    auto last = first + 1;
    while (last != seen_.end() && last->device == first->device && last->inode == first->inode) {
      ++last;
    }
    if (last - first > 1) {
      SameFile same;
      for (auto it = first; it != last; ++it) {
        same.records.push_back(
            NamedRecord{RecordPlace{it->area, it->position, std::string(it->name, it->nameLength)},
                        directoryOrder_[it->directory]->host.path});
      }
      findings_.sameFiles.push_back(std::move(same));
    }
    first = last;
  }
  seen_ = {};
}

void HealthAudit::runEnds(const RunEnd& /*end*/) {
  collectDirectories();
  findSameFiles();
  sortFindings(findings_);
}

void sortFindings(HealthFindings& findings) {
  const auto byRecord = [](const auto& a, const auto& b) {
    return lessByPlace(a.record, b.record);
  };
  std::stable_sort(findings.lost.begin(), findings.lost.end(), byRecord);
  std::stable_sort(findings.caseOnly.begin(), findings.caseOnly.end(), byRecord);
  const auto firstArea = [](const std::vector<int>& areas) {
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
  for (SameFile& same : findings.sameFiles) {
    std::stable_sort(same.records.begin(), same.records.end(), byRecord);
  }
  std::stable_sort(findings.sameFiles.begin(), findings.sameFiles.end(),
                   [](const SameFile& a, const SameFile& b) {
                     return lessByPlace(a.records.front().record, b.records.front().record);
                   });
  std::stable_sort(findings.leftOut.begin(), findings.leftOut.end(),
                   [](const LeftOutArea& a, const LeftOutArea& b) { return a.area < b.area; });
}

// ---------------------------------------------------------------------------
// The text

namespace {

// The length of the UTF-8 sequence at `text[i]`, or 0 when none starts there.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  char32_t lowest = 0;
  if (byte < 0x80) return 1;
  if ((byte & 0xE0) == 0xC0) {
    length = 2;
    lowest = 0x80;
  } else if ((byte & 0xF0) == 0xE0) {
    length = 3;
    lowest = 0x800;
  } else if ((byte & 0xF8) == 0xF0) {
    length = 4;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  char32_t code = byte & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8SequenceAt(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string twoDigits(int value) {
  std::string out = formatDecimal(value, 0);
  if (out.size() < 2) out.insert(0, 2 - out.size(), '0');
  return out;
}

std::string dateTimeText(const DateTime& when) {
  return formatDecimal(when.year, 4) + "-" + twoDigits(when.month) + "-" + twoDigits(when.day) +
         " " + twoDigits(when.hour) + ":" + twoDigits(when.minute);
}

// Writes the report in pieces of about 64 KiB, so that a report of many lines
// never stands in memory whole.
class ReportText {
 public:
  using Write = std::function<void(std::string_view)>;
  ReportText(const HealthFindings& findings, Write write)
      : findings_(findings), write_(std::move(write)) {}

  void build() {
    out_ = "dorantek health report, " + dateTimeText(findings_.compiled) + "\n";
    lostSection();
    unlistedSection();
    caseSection();
    sameFileSection();
    leftOutSection();
    totalsSection();
    write_(out_);
    out_.clear();
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  void title(std::string_view name, std::size_t count) {
    out_.append("\n")
        .append(name)
        .append(": ")
        .append(formatDecimal(static_cast<std::int64_t>(count), 0))
        .append("\n");
  }
  void line(std::string_view text) {
    out_.append("  ").append(text).append("\n");
    if (out_.size() >= kPiece) {
      write_(out_);
      out_.clear();
    }
  }

  std::string area(int number) const {
    std::string out = "area " + formatDecimal(number, 0);
    const auto it = findings_.areaNames.find(number);
    if (it != findings_.areaNames.end() && !it->second.empty()) {
      out.append(" (").append(cp437ToUtf8(it->second)).append(")");
    }
    return out;
  }
  std::string areas(const std::vector<int>& numbers) const {
    std::string out = numbers.size() == 1 ? "area " : "areas ";
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (i > 0) out.append(", ");
      out.append(area(numbers[i]).substr(5));
    }
    return out;
  }
  std::string record(const RecordPlace& place) const {
    return area(place.area) + ", record " + formatDecimal(place.position, 0) + ": " +
           cp437ToUtf8(place.name);
  }

  void lostSection() {
    title("Lost files", findings_.lost.size());
    for (const LostFile& lost : findings_.lost) {
      std::string text = record(lost.record) + ", not in ";
      if (lost.directory.empty()) {
        text.append(cp437ToUtf8(lost.dosDirectory.empty() ? "." : lost.dosDirectory))
            .append(" (no such directory)");
      } else {
        text.append(hostTextAsUtf8(lost.directory));
      }
      if (!lost.description.empty()) text.append(" - ").append(cp437ToUtf8(lost.description));
      line(text);
    }
  }

  void unlistedSection() {
    title("Files not listed", findings_.unlisted.size());
    for (const UnlistedFile& file : findings_.unlisted) {
      line(areas(file.areas) + ": " + hostTextAsUtf8(file.directory + file.name) + ", " +
           formatDecimal(static_cast<std::int64_t>(file.size), 0) + " bytes, " +
           formatStampIso(file.stamp));
    }
  }

  void caseSection() {
    // Records and the directories' name groups together, by area; a directory's
    // groups follow the records of its first area.
    struct Key {
      int area;
      std::uint32_t position;
      bool variants;
      std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(findings_.caseOnly.size() + findings_.caseVariants.size());
    for (std::size_t i = 0; i < findings_.caseOnly.size(); ++i) {
      const RecordPlace& place = findings_.caseOnly[i].record;
      keys.push_back(Key{place.area, place.position, false, i});
    }
    for (std::size_t i = 0; i < findings_.caseVariants.size(); ++i) {
      const std::vector<int>& areas = findings_.caseVariants[i].areas;
      keys.push_back(Key{areas.empty() ? 0 : areas.front(), UINT32_MAX, true, i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      return std::tie(a.area, a.position) < std::tie(b.area, b.position);
    });
    title("Case-only matches", keys.size());
    for (const Key& key : keys) {
      if (!key.variants) {
        const CaseOnlyMatch& match = findings_.caseOnly[key.index];
        line(record(match.record) + " found as " +
             hostTextAsUtf8(match.directory + match.diskName));
        continue;
      }
      const CaseVariants& variants = findings_.caseVariants[key.index];
      std::string text =
          areas(variants.areas) + ": " + hostTextAsUtf8(variants.directory) + " holds ";
      for (std::size_t i = 0; i < variants.names.size(); ++i) {
        if (i > 0) text.append(", ");
        text.append(hostTextAsUtf8(variants.names[i]));
      }
      text.append(", names that differ only in case");
      line(text);
    }
  }

  void sameFileSection() {
    title("Files listed more than once", findings_.sameFiles.size());
    for (const SameFile& same : findings_.sameFiles) {
      std::string text;
      for (const NamedRecord& named : same.records) {
        if (!text.empty()) text.append("; ");
        text.append(record(named.record)).append(" in ").append(hostTextAsUtf8(named.directory));
      }
      line(text);
    }
  }

  void leftOutSection() {
    title("Areas left out", findings_.leftOut.size());
    for (const LeftOutArea& left : findings_.leftOut) {
      std::string text = area(left.area) + ": ";
      switch (left.reason) {
        case LeftOutReason::kAboveLevel:
          text.append("security level ")
              .append(formatDecimal(left.level, 0))
              .append(", above ")
              .append(formatDecimal(findings_.configuredLevel, 0));
          break;
        case LeftOutReason::kWithheld:
          text.append("withheld: ").append(cp437ToUtf8(left.withholdText));
          break;
        case LeftOutReason::kShortName:
          text.append("name under two characters");
          break;
        case LeftOutReason::kUnnamed:
          text.append("name field without an end, so no name");
          break;
        case LeftOutReason::kNoDirectory:
          text.append("listed, but its directory ")
              .append(cp437ToUtf8(left.dosPath))
              .append(" does not exist");
          break;
      }
      line(text);
    }
  }

  void totalsSection() {
    const HealthTotals& totals = findings_.totals;
    out_.append("\nTotals\n");
    line("areas listed: " + formatDecimal(totals.areasListed, 0));
    line("records: " + formatDecimal(totals.records, 0));
    line("files found: " + formatDecimal(totals.filesFound, 0) + ", " +
         formatDecimal(static_cast<std::int64_t>(totals.bytesFound), 0) + " bytes");
    line("lost: " + formatDecimal(totals.lost, 0));
    line("not listed: " + formatDecimal(totals.notListed, 0) + ", " +
         formatDecimal(static_cast<std::int64_t>(totals.notListedBytes), 0) + " bytes");
  }

  const HealthFindings& findings_;
  Write write_;
  std::string out_;
};

}  // namespace

std::string hostTextAsUtf8(std::string_view bytes) {
  if (!isUtf8(bytes)) return cp437ToUtf8(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      appendUtf8(out, cp437ToUnicode(byte));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string formatStampIso(DosStamp stamp) { return dateTimeText(unpackStamp(stamp)); }

void writeHealthReport(const HealthFindings& findings,
                       const std::function<void(std::string_view)>& write) {
  ReportText(findings, write).build();
}

std::string formatHealthReport(const HealthFindings& findings) {
  std::string text;
  writeHealthReport(findings, [&](std::string_view piece) { text.append(piece); });
  return text;
}

// ---------------------------------------------------------------------------
// The report file

HealthReport::HealthReport(Platform& platform, const HealthAudit& audit, std::string path)
    : platform_(platform), audit_(audit), path_(std::move(path)) {}

HealthReport::~HealthReport() = default;

void HealthReport::runBegins(const RunStart& /*start*/) {
  if (path_ == "-") return;
  int error = kNoError;
  file_ = platform_.fileSystem.createHost(path_, error);
  if (!file_) ioFailureStop(error, "create " + path_);
}

void HealthReport::runEnds(const RunEnd& /*end*/) {
  writeHealthReport(audit_.findings(), [&](std::string_view piece) {
    if (path_ == "-") {
      platform_.console.writeStandardOutput(piece);
      return;
    }
    const int error = file_->write(piece.data(), piece.size());
    if (error != kNoError) ioFailureStop(error, "write " + path_);
  });
  if (!file_) return;
  if (const int error = file_->close(); error != kNoError) ioFailureStop(error, "close " + path_);
}

}  // namespace dorantek
