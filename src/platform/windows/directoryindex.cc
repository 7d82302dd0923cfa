/*
 * Reads one folder in a single search, keeps the files whose names CP437 can hold, and answers
 * name and pattern lookups from memory. The constructor filters what the search gives through add,
 * sorts the entries, then groups their positions by folded name. Lookups rely on that order and on
 * both sides being folded alike. The folder is not read again, so the answers show it as it was at
 * construction.
 */
#include "platform/windows/directoryindex.h"

#include <algorithm>
#include <array>

#include "core/cp437.h"
#include "platform/dospath.h"
#include "platform/windows/resolution.h"

namespace dorantek::windows_host {

namespace {

// Each CP437 byte's case-blind form: the byte of its glyph's upper case by the
// host's rules, where CP437 has one ("ü" folds to "Ü", "é" to "É").
const std::array<char, 256>& foldTable() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> out{};
    for (unsigned b = 0; b < 256; ++b) {
      out[b] = static_cast<char>(b);
      if (b == 0) continue;
      const auto glyph = static_cast<wchar_t>(cp437ToUnicode(static_cast<unsigned char>(b)));
      wchar_t upper = glyph;
      if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &glyph, 1, &upper, 1, nullptr,
                          nullptr, 0) != 1) {
        continue;
      }
      // An upper case that CP437 lacks leaves the byte as it was: "ÿ" stays itself, since "Ÿ" has
      // no byte.
      const auto byte = cp437Name(std::wstring_view(&upper, 1));
      if (byte) out[b] = (*byte)[0];
    }
    return out;
  }();
  return table;
}

}  // namespace

std::string folded(std::string_view name) {
  const std::array<char, 256>& table = foldTable();
  std::string out(name);
  // char may be signed: without the cast, byte 0x81 could index the table at -127.
  for (char& c : out) c = table[static_cast<unsigned char>(c)];
  return out;
}

// Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 5
// give 4294967301.
std::uint64_t sizeOf(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

DirectoryIndex::DirectoryIndex(const std::wstring& directory) {
  std::wstring pattern = directory;
  if (!pattern.empty() && !isSlash(pattern.back())) pattern.push_back(L'\\');
  WIN32_FIND_DATAW data{};
  const HANDLE search =
      ::FindFirstFileExW((pattern + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                         nullptr, FIND_FIRST_EX_LARGE_FETCH);
  // A failure other than "not found" leaves the index empty and readable() false.
  if (search == INVALID_HANDLE_VALUE) {
    readable_ = ::GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty folder
    return;
  }
  do {
    add(pattern, data);
  } while (::FindNextFileW(search, &data));
  ::FindClose(search);
  std::sort(entries_.begin(), entries_.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  // Positions are taken after the sort, which would otherwise move the entries they point to.
  // Added in rising order, they also leave the first name in byte order at the front of each
  // group.
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    groups_[folded(entries_[i].name)].push_back(i);
  }
}

bool DirectoryIndex::readable() const { return readable_; }

// The pointer leads into entries_, so it is good only as long as the index lives.
const FoundFile* DirectoryIndex::find(std::string_view name) const {
  if (hasWildcards(name)) {
    const std::string pattern = folded(name);
    for (const FoundFile& entry : entries_) {
      if (wildcardMatch(pattern, folded(entry.name))) return &entry;
    }
    return nullptr;
  }
  const auto group = groups_.find(folded(name));
  if (group == groups_.end()) return nullptr;
  // With "README" and "ReadMe" both present, "ReadMe" finds itself, while "readme" finds "README",
  // the lower in byte order.
  for (const std::uint32_t i : group->second) {
    if (entries_[i].name == name) return &entries_[i];
  }
  return &entries_[group->second.front()];
}

std::vector<std::string> DirectoryIndex::namesFitting(std::string_view pattern) const {
  const std::string key = folded(pattern);
  std::vector<std::string> out;
  for (const FoundFile& entry : entries_) {
    if (wildcardMatch(key, folded(entry.name))) out.push_back(entry.name);
  }
  return out;
}

void DirectoryIndex::add(const std::wstring& directory, const WIN32_FIND_DATAW& data) {
  const std::wstring_view hostName(data.cFileName);
  if (hostName.empty() || hostName.front() == L'.') return;
  // Hidden is judged by the entry's own attributes, so a hidden link is left out whatever it leads
  // to.
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)) != 0) return;
  auto name = cp437Name(hostName);
  if (!name) return;
  FoundFile found{std::move(*name), sizeOf(data.nFileSizeHigh, data.nFileSizeLow),
                  stampOfHostTime(data.ftLastWriteTime)};
  // The host's spelling is kept for a name with a byte above 0x7F: "É" is one byte in CP437 but
  // two in UTF-8.
  if (std::any_of(found.name.begin(), found.name.end(),
                  [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
    found.hostName = utf8OfWide(hostName);
  }
  // The search describes the link itself, so size and time are replaced by those of its target;
  // the name stays the link's.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      !followLink(directory + std::wstring(hostName), found)) {
    return;
  }
  entries_.push_back(std::move(found));
}

bool DirectoryIndex::followLink(const std::wstring& path, FoundFile& found) {
  // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows the link. Backup semantics let a folder
  // open too, so that the attribute check below can turn it down.
  const HANDLE target = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(target, &info) != 0 &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  ::CloseHandle(target);
  if (!ok) return false;
  found.size = sizeOf(info.nFileSizeHigh, info.nFileSizeLow);
  found.stamp = stampOfHostTime(info.ftLastWriteTime);
  return true;
}

}  // namespace dorantek::windows_host
