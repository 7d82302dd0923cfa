#include "outputs/atomfeed.h"

#include <algorithm>
#include <utility>

#include "core/datetext.h"
#include "core/textutil.h"
#include "core/version.h"
#include "outputs/filerows.h"
#include "outputs/textescape.h"
#include "platform/dospath.h"
#include "publish/publication.h"

namespace dorantek {

namespace {

// Two independent 64-bit FNV-1a hashes of `key`, so that 128 bits differ for
// different keys.
std::uint64_t mixedHash(std::string_view key, std::uint64_t basis) {
  std::uint64_t h = fnv1a(key, basis);
  // A final mix spreads the last bytes over every bit.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDu;
  h ^= h >> 33;
  return h;
}

std::string withSlash(std::string url) {
  if (!url.empty() && url.back() != '/') url.push_back('/');
  return url;
}

// The last component of a directory's path, without the separators after it.
std::string_view hostDirectoryName(std::string_view path) {
#ifdef _WIN32
  constexpr std::string_view kSeparators = "/\\";
#else
  constexpr std::string_view kSeparators = "/";
#endif
  while (path.size() > 1 && kSeparators.find(path.back()) != std::string_view::npos) {
    path.remove_suffix(1);
  }
  const std::size_t slash = path.find_last_of(kSeparators);
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view hostFileName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string stableUrn(std::string_view key) {
  unsigned char bytes[16];
  const std::uint64_t high = mixedHash(key, kFnvOffsetBasis);
  const std::uint64_t low = mixedHash(key, 0x84222325CBF29CE4u);
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<unsigned char>(high >> (56 - 8 * i));
    bytes[8 + i] = static_cast<unsigned char>(low >> (56 - 8 * i));
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x80);  // version 8
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "urn:uuid:";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0xF]);
  }
  return out;
}

AtomFeed::AtomFeed(Platform& platform, Publication& publication, PlannedId file,
                   AtomSettings settings)
    : platform_(platform), publication_(publication), file_(file), settings_(std::move(settings)) {}

AtomFeed::~AtomFeed() = default;

bool AtomFeed::newer(const Item& a, const Item& b) {
  if (a.stamp != b.stamp) return a.stamp > b.stamp;
  return a.order < b.order;
}

void AtomFeed::runBegins(const RunStart& start) { start_ = start; }

void AtomFeed::areaBegins(const AreaInfo& area) {
  area_ = area;
  namesSeen_.clear();
  paging_.areaBegins();
}

void AtomFeed::offerPending() {
  if (!pending_) return;
  pending_ = false;
  // The heap keeps the oldest held item in front, to be dropped for a newer one.
  if (newest_.size() == kMaxEntries) {
    if (!newer(pendingItem_, newest_.front())) return;
    std::pop_heap(newest_.begin(), newest_.end(), newer);
    newest_.back() = std::move(pendingItem_);
  } else {
    newest_.push_back(std::move(pendingItem_));
  }
  std::push_heap(newest_.begin(), newest_.end(), newer);
}

void AtomFeed::entry(const Entry& entry) {
  ++order_;
  if (entry.kind == EntryKind::kContinuation) {
    if (pending_ && pendingItem_.description.size() < kMaxDescriptionLines) {
      pendingItem_.description.push_back(entry.record.description);
    }
    return;
  }
  offerPending();
  if (entry.kind != EntryKind::kFile && entry.kind != EntryKind::kLost) return;
  const std::string_view name = recordFileName(entry.record);
  // Every record of a name counts, new or not, found or lost, so that a file's
  // place stays as long as the list above it does.
  const std::uint64_t occurrence = ++namesSeen_[foldCase(name)];
  const std::uint64_t page = paging_.fileRow();
  if (entry.kind != EntryKind::kFile || !entry.isNew) return;
  // A file older than every one of a full feed need not be held at all.
  if (newest_.size() == kMaxEntries && entry.found->stamp < newest_.front().stamp) return;
  pending_ = true;
  pendingItem_ = Item{entry.found->stamp,
                      order_,
                      area_.number,
                      area_.record.areaName,
                      std::string(name),
                      occurrence,
                      entry.kb,
                      {entry.record.description},
                      page,
                      entry.position};
  if (auto url = downloadUrlOf(settings_.downloads, area_.record.areaPath, entry)) {
    pendingItem_.download = std::move(*url);
    pendingItem_.length = entry.found->size;
  }
}

void AtomFeed::areaEnds(const AreaInfo& /*area*/, const AreaTally& /*tally*/) { offerPending(); }

void AtomFeed::appendStamp(std::string& out, const DateTime& when) {
  appendRfc3339(out, when, platform_.clock.utcOffsetMinutes(when));
}

void AtomFeed::runEnds(const RunEnd& /*end*/) {
  offerPending();
  std::sort(newest_.begin(), newest_.end(), newer);

  // The ids are made from the address as given; the links from its URL form,
  // with the host's file names percent-encoded.
  const std::string base = settings_.baseUrl.empty() ? std::string() : withSlash(settings_.baseUrl);
  std::string baseUrl;
  appendUrl(baseUrl, base);
  std::string page = baseUrl;
  // A page or feed on the standard output has no name of its own to link to.
  // With a site, its pages: "<site>/index.html", "<site>/area-<N>-<K>.html".
  std::string site;
  if (!base.empty() && !settings_.siteDirectory.empty()) {
    site = baseUrl;
    appendUrlPath(site, hostDirectoryName(settings_.siteDirectory));
    site.push_back('/');
    page = site + "index.html";
  } else if (!base.empty() && !settings_.pagePath.empty() && settings_.pagePath != "-") {
    appendUrlPath(page, hostFileName(settings_.pagePath));
  }

  OutputFile& feed = publication_.open(file_);
  std::string out;
  out.append(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n  <id>");
  out.append(stableUrn("feed\n" + base));
  out.append("</id>\n  <title>");
  if (settings_.title.empty()) {
    out.append("New files");
  } else {
    appendArgumentAsMarkup(out, settings_.title);
  }
  out.append("</title>\n");
  if (start_.config->newFilesOn) {
    out.append("  <subtitle>Files less than ");
    appendDecimal(out, start_.config->newDays, 0);
    out.append(" days old</subtitle>\n");
  }
  out.append("  <updated>");
  appendStamp(out, start_.today);
  out.append("</updated>\n  <author><name>Sysop</name></author>\n");
  out.append("  <generator version=\"").append(kClassicVersion).append("\">dorantek</generator>\n");
  if (!base.empty()) {
    if (settings_.path != "-") {
      out.append("  <link rel=\"self\" type=\"application/atom+xml\" href=\"");
      std::string self = baseUrl;
      appendUrlPath(self, hostFileName(settings_.path));
      appendUtf8AsMarkup(out, self);
      out.append("\"/>\n");
    }
    out.append("  <link rel=\"alternate\" type=\"text/html\" href=\"");
    appendUtf8AsMarkup(out, page);
    out.append("\"/>\n");
  }
  feed.write(out);

  for (const Item& item : newest_) {
    const DateTime date = unpackStamp(item.stamp);
    out.clear();
    out.append("  <entry>\n    <id>");
    std::string key = "file\n" + base + "\n";
    appendDecimal(key, item.area, 0);
    key.push_back('\n');
    key.append(foldCase(item.name));
    // A name listed again in the same area: its later entries are told apart
    // by their place among the area's records of that name, after a 0x00, which
    // no name holds.
    if (item.occurrence > 1) {
      key.push_back('\0');
      appendUnsignedDecimal(key, item.occurrence, 0);
    }
    out.append(stableUrn(key));
    out.append("</id>\n    <title>");
    appendCp437AsMarkup(out, item.areaName);
    out.append(": ");
    appendCp437AsMarkup(out, item.name);
    out.append("</title>\n    <updated>");
    appendStamp(out, date);
    out.append("</updated>\n");
    if (!base.empty()) {
      out.append("    <link rel=\"alternate\" type=\"text/html\" href=\"");
      if (site.empty()) {
        appendUtf8AsMarkup(out, page);
        out.append("#area-");
        appendDecimal(out, item.area, 0);
      } else {
        appendUtf8AsMarkup(out, site);
        out.append(siteAreaPage(item.area, item.page)).push_back('#');
        appendFileAnchor(out, item.position);
      }
      out.append("\"/>\n");
    }
    if (!item.download.empty()) {
      out.append("    <link rel=\"enclosure\" href=\"");
      appendUtf8AsMarkup(out, item.download);
      out.append("\" length=\"");
      appendUnsignedDecimal(out, item.length, 0);
      out.append("\"/>\n");
    }
    out.append("    <summary type=\"text\">");
    for (std::size_t i = 0; i < item.description.size(); ++i) {
      if (i != 0) out.push_back('\n');
      appendCp437AsMarkup(out, item.description[i]);
    }
    out.append("</summary>\n    <content type=\"text\">");
    appendCp437AsMarkup(out, item.name);
    out.append(", ");
    appendUnsignedDecimal(out, item.kb, 0);
    out.append("k, ");
    appendListDate(out, date);
    out.append(", in ");
    appendCp437AsMarkup(out, item.areaName);
    for (const std::string& line : item.description) {
      out.push_back('\n');
      appendCp437AsMarkup(out, line);
    }
    out.append("</content>\n  </entry>\n");
    feed.write(out);
  }
  feed.write("</feed>\n");
  feed.close();
}

}  // namespace dorantek
