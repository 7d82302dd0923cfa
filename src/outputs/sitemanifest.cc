/*
 * Recognises the names a site's files can have, and turns a list of them into the manifest's text
 * and back. siteManifestText writes names as given, while readSiteManifest keeps just those
 * isSiteFileName accepts, so a line holding a path or a foreign name is dropped before a caller
 * sees it.
 */
#include "outputs/sitemanifest.h"

#include "publish/publication.h"

namespace dorantek {

namespace {

constexpr std::string_view kFirstLine =
    "dorantek site: the files this directory's site was made of";

// Consumes a number without leading zeros from the front of `text`; false when
// there is none.
bool takeNumber(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Refusing a leading zero gives each number one spelling. On false, `text` is left untouched.
  if (digits == 0 || digits > 9 || text[0] == '0') return false;
  text.remove_prefix(digits);
  return true;
}

// "<stem>.html", "<stem>-<K>.html" with K from 2.
bool isPaged(std::string_view rest) {
  if (rest == ".html") return true;
  if (!rest.starts_with('-')) return false;
  rest.remove_prefix(1);
  const std::string_view number = rest;
  if (!takeNumber(rest) || rest != ".html") return false;
  // `number` still ends in the five characters of ".html": "2.html" gives "2". Page 1 is refused
  // because it goes by the plain name.
  return number.substr(0, number.size() - 5) != "1";
}

// The search index's pieces: "search-<kind>-<K>.txt" with K from 0.
bool isSearchPiece(std::string_view name) {
  for (const std::string_view kind : {"search-words-", "search-sets-", "search-rows-"}) {
    if (!name.starts_with(kind)) continue;
    std::string_view rest = name.substr(kind.size());
    // takeNumber refuses zero, so piece 0 is matched here: "0.txt" passes, "01.txt" does not.
    if (rest.starts_with("0")) return rest == "0.txt";
    return takeNumber(rest) && rest == ".txt";
  }
  return false;
}

}  // namespace

bool isSiteFileName(std::string_view name) {
  if (name == "index.html" || name == "site.css" || name == "site.js") return true;
  if (name == "search.html" || name == "search.json" || isSearchPiece(name)) return true;
  if (name.starts_with("new")) return isPaged(name.substr(3));
  if (name.starts_with("area-")) {
    // "area-12-3.html" leaves "-3.html" after the number, which isPaged then judges.
    std::string_view rest = name.substr(5);
    return takeNumber(rest) && isPaged(rest);
  }
  return false;
}

std::vector<std::string> readSiteManifest(FileSystem& fileSystem, const std::string& directory) {
  std::vector<std::string> names;
  int error = kNoError;
  const auto file =
      fileSystem.openRead(joinHostPath(directory, kSiteManifest), ReadKind::kText, error);
  if (!file) return names;
  std::string text;
  char buffer[16 * 1024];
  // A manifest is small; one far too large for the site it could list is not
  // the site's own.
  constexpr std::size_t kMostBytes = 64 * 1024 * 1024;
  for (;;) {
    const std::ptrdiff_t got = file->read(buffer, sizeof buffer, error);
    // A read that fails midway yields no names, not the part read so far.
    if (got < 0) return {};
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMostBytes) return {};
  }
  std::string_view rest = text;
  bool first = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may lack its newline; npos + 1 would wrap to 0 and read the same text again
    // without end.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first) {
      if (line != kFirstLine) return {};
      first = false;
      continue;
    }
    if (isSiteFileName(line)) names.emplace_back(line);
  }
  return names;
}

std::string siteManifestText(const std::vector<std::string>& names) {
  std::string text(kFirstLine);
  text.push_back('\n');
  for (const std::string& name : names) text.append(name).push_back('\n');
  return text;
}

}  // namespace dorantek
