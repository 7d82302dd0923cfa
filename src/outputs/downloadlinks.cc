/*
 * Builds download URLs from mappings of a DOS prefix to a base URL. add() checks a mapping and
 * stores its prefix resolved to a drive and directory names; setCurrentDirectory() resolves the
 * stored prefixes again, since relative ones depend on it. urlFor() resolves a file's directory
 * the same way, picks the deepest mapping that holds it and appends the remaining directories and
 * the file name. With a host spelling set, those directories are written as they are on disk, and
 * hostPathOf() caches the answers.
 */
#include "outputs/downloadlinks.h"

#include <algorithm>
#include <utility>

#include "core/cp437.h"
#include "core/textutil.h"
#include "outputs/textescape.h"
#include "platform/dospath.h"

namespace dorantek {

namespace {

bool sameParts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // With both ends given, std::equal also fails on different lengths, so FILES does not equal
  // FILES\NEW.
  return std::equal(
      a.begin(), a.end(), b.begin(), b.end(),
      [](const std::string& x, const std::string& y) { return equalsIgnoringCase(x, y); });
}

}  // namespace

DownloadLinks::Resolved DownloadLinks::resolve(std::string_view dosPath) const {
  const DosPath parsed = parseDosPath(dosPath);
  Resolved out;
  // A path with a drive starts from that drive's root ("C:FILES" too), one that
  // starts with a separator from the root of the current drive, any other from
  // the current directory.
  if (parsed.drive != 0) {
    out.drive = parsed.drive;
  } else {
    out.drive = current_.drive;
    if (!parsed.fromRoot) out.parts.assign(current_.parts.begin(), current_.parts.end());
  }
  // With the current directory C:\BBS, "..\FILES\.\NEW" drops BBS and gives FILES, NEW on C:. A
  // ".." at the root has nothing to drop and is ignored.
  for (const std::string_view component : parsed.components) {
    if (component == ".") continue;
    if (component == "..") {
      if (!out.parts.empty()) out.parts.pop_back();
      continue;
    }
    out.parts.push_back(component);
  }
  return out;
}

DownloadLinks::Directory DownloadLinks::owned(const Resolved& resolved) {
  // Resolved only views text held elsewhere; a stored directory outlives that text and needs
  // strings of its own.
  return Directory{resolved.drive, {resolved.parts.begin(), resolved.parts.end()}};
}

bool DownloadLinks::add(std::string_view mapping, std::string& error) {
  // The first "=" divides the mapping, so the URL may contain more of them but the prefix cannot.
  const std::size_t eq = mapping.find('=');
  if (eq == std::string_view::npos) {
    error = "no \"=\" between the DOS prefix and the URL in " + quotedText(mapping);
    return false;
  }
  const std::string_view prefix = mapping.substr(0, eq);
  const std::string_view url = mapping.substr(eq + 1);
  if (prefix.empty() || url.empty()) {
    error = std::string(prefix.empty() ? "no DOS prefix" : "no URL") + " in " + quotedText(mapping);
    return false;
  }
  if (hasWildcards(prefix)) {
    error = "wildcards in the DOS prefix " + quotedText(prefix);
    return false;
  }
  if (!isAbsoluteHttpUrl(url)) {
    error = "the URL " + quotedText(url) + " is not an absolute http: or https: URL";
    return false;
  }
  Mapping added;
  added.prefix = std::string(prefix);
  added.directory = owned(resolve(prefix));
  // The resolved directories are compared, not the text, so C:\FILES and C:\files\. count as the
  // same prefix. A refused mapping leaves mappings_ as it was.
  for (const Mapping& other : mappings_) {
    if (other.directory.drive == added.directory.drive &&
        sameParts(other.directory.parts, added.directory.parts)) {
      error = "the DOS prefix " + quotedText(prefix) + " is mapped twice";
      return false;
    }
  }
  appendUrl(added.url, url);
  // urlFor() appends directories and names directly, so the base must end in a slash.
  if (added.url.back() != '/') added.url.push_back('/');
  mappings_.push_back(std::move(added));
  return true;
}

bool DownloadLinks::empty() const { return mappings_.empty(); }

void DownloadLinks::setHostSpelling(HostSpelling spelling) {
  // A new object drops the answers of an earlier spelling. Copies of these links made afterwards
  // share the cache and its mutex.
  spelled_ = std::make_shared<Spelled>();
  spelled_->spelling = std::move(spelling);
}

std::optional<std::string> DownloadLinks::hostPathOf(std::string_view dosDirectory) const {
  // The lock is held through the spelling call too, so threads sharing this cache never run the
  // function at the same time. The caller must have checked that spelled_ is set.
  const std::lock_guard<std::mutex> lock(spelled_->mutex);
  auto known = spelled_->paths.find(std::string(dosDirectory));
  if (known != spelled_->paths.end()) return known->second;
  // An area's files lie in one directory, or in a few where the records name
  // directories of their own: the answers stay few, but are bounded all the same.
  if (spelled_->paths.size() >= 4096) spelled_->paths.clear();
  return spelled_->paths.emplace(std::string(dosDirectory), spelled_->spelling(dosDirectory))
      .first->second;
}

std::vector<std::string> DownloadLinks::prefixes() const {
  std::vector<std::string> out;
  for (const Mapping& mapping : mappings_) out.push_back(mapping.prefix);
  return out;
}

void DownloadLinks::setCurrentDirectory(std::string_view dosDirectory) {
  // Cleared first, so that a relative argument is not resolved against the old directory.
  current_ = Directory{};
  current_ = owned(resolve(dosDirectory));
  for (Mapping& mapping : mappings_) mapping.directory = owned(resolve(mapping.prefix));
}

std::optional<std::string> DownloadLinks::urlFor(std::string_view dosDirectory,
                                                 std::string_view hostName) const {
  if (mappings_.empty()) return std::nullopt;
  const Resolved directory = resolve(dosDirectory);
  const Mapping* best = nullptr;
  for (const Mapping& mapping : mappings_) {
    const std::vector<std::string>& parts = mapping.directory.parts;
    // A prefix longer than the directory cannot hold it; skipping it here also keeps the
    // std::equal below, which has no end for its second range, within bounds.
    if (mapping.directory.drive != directory.drive || parts.size() > directory.parts.size()) {
      continue;
    }
    // The deepest prefix wins: with C:\FILES and C:\FILES\NEW mapped, C:\FILES\NEW\A uses the
    // second and leaves one directory below it. At equal depth the earlier mapping stays.
    if (best != nullptr && parts.size() <= best->directory.parts.size()) continue;
    if (std::equal(
            parts.begin(), parts.end(), directory.parts.begin(),
            [](std::string_view x, std::string_view y) { return equalsIgnoringCase(x, y); })) {
      best = &mapping;
    }
  }
  if (best == nullptr) return std::nullopt;
  std::string out = best->url;
  const std::size_t below = directory.parts.size() - best->directory.parts.size();
  // The host path's last components are the directories the DOS path named
  // below the prefix, as they are spelled on disk.
  std::vector<std::string_view> spelled;
  // The parts in spelled are views into this string, so it has to live until they are appended.
  std::optional<std::string> hostPath;
  if (spelled_ && below > 0) hostPath = hostPathOf(dosDirectory);
  if (hostPath) {
    std::string_view rest = *hostPath;
    // Takes names from the end of the path: with below at 2, "/bbs/Files/New/" gives New, then
    // Files, which the reverse puts back in order. A path with nothing left but separators ends
    // the loop early.
    while (!rest.empty() && spelled.size() < below) {
      while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
      const std::size_t cut = rest.find_last_of("/\\");
      const std::size_t from = cut == std::string_view::npos ? 0 : cut + 1;
      if (rest.substr(from).empty()) break;
      spelled.push_back(rest.substr(from));
      rest = rest.substr(0, from);
    }
  }
  std::reverse(spelled.begin(), spelled.end());
  if (spelled.size() == below) {
    for (const std::string_view part : spelled) {
      appendUrlPath(out, part);
      out.push_back('/');
    }
  } else {
    // Without a host path, or with one too short, the DOS names themselves are used, converted
    // from code page 437 to the UTF-8 that the URL is built from.
    for (std::size_t i = best->directory.parts.size(); i < directory.parts.size(); ++i) {
      appendUrlPath(out, cp437ToUtf8(directory.parts[i]));
      out.push_back('/');
    }
  }
  appendUrlPath(out, hostName);
  return out;
}

std::optional<std::string> downloadUrlOf(const DownloadLinks& links, std::string_view areaPath,
                                         const Entry& entry) {
  if (links.empty() || entry.kind != EntryKind::kFile || !entry.found) return std::nullopt;
  // The directory the look-up searched: the record's name may hold directories
  // of its own, and an area path without a closing backslash runs into it.
  const std::string path = lookUpPath(areaPath, entry.record);
  std::string_view directory;
  std::string_view name;
  splitDirectory(path, directory, name);
  const FoundFile& found = *entry.found;
  // The name on disk is preferred; the DOS name serves where the host name is empty.
  return links.urlFor(directory, found.hostName.empty() ? found.name : found.hostName);
}

}  // namespace dorantek
