/*
 * Makes the links between a list's pages and counts files ahead, so that a pager can name its last
 * page before the rows have come in. AreaCounts walks the areas in ascending order in one task and
 * posts each result under a mutex; filesOf waits just until its own area is posted. pagesOf turns
 * such a count into pages. start has to come before filesOf, which otherwise gives no count.
 */
#include "outputs/sitepager.h"

#include <algorithm>
#include <vector>

#include "bbsdata/areascan.h"
#include "bbsdata/filerecord.h"
#include "core/textutil.h"
#include "outputs/sitepaging.h"

namespace dorantek {

// `label` and what `name` returns go into attributes as they are, so both must already be fit for
// markup.
void appendPager(std::string& out, std::uint64_t page, std::optional<std::uint64_t> pages,
                 bool more, std::string_view label,
                 const std::function<std::string(std::uint64_t)>& name) {
  // A count below the current page is raised to it, so "Page 5 of 4" cannot appear. Without a
  // count, `more` on page 3 gives 4, the furthest page known.
  const std::uint64_t last = pages ? std::max(*pages, page) : (more ? page + 1 : page);
  out.append("<nav class=\"pages\" aria-label=\"").append(label).append("\">");
  out.append("<span class=\"of\">Page ");
  appendUnsignedDecimal(out, page, 0);
  if (pages) {
    out.append(" of ");
    appendUnsignedDecimal(out, last, 0);
  }
  out.append("</span>");
  if (last > 1) {
    const auto link = [&](std::uint64_t k, std::string_view rel, std::string_view text) {
      out.append(" <a");
      if (!rel.empty()) out.append(" rel=\"").append(rel).append("\"");
      out.append(" href=\"").append(name(k)).append("\">").append(text).append("</a>");
    };
    if (page > 1) {
      link(1, {}, "First");
      link(page - 1, "prev", "Previous");
    }
    constexpr std::uint64_t kNear = 2;
    // The subtraction is unsigned and would wrap on the first pages. Page 5 of 9 shows 3 to 7;
    // page 1 shows 1 to 3.
    const std::uint64_t from = page > kNear ? page - kNear : 1;
    const std::uint64_t to = std::min(last, page + kNear);
    out.append(" <span class=\"window\">");
    for (std::uint64_t k = from; k <= to; ++k) {
      if (k != from) out.push_back(' ');
      if (k == page) {
        out.append("<span aria-current=\"page\">");
        appendUnsignedDecimal(out, k, 0);
        out.append("</span>");
        continue;
      }
      std::string number;
      appendUnsignedDecimal(number, k, 0);
      out.append("<a href=\"").append(name(k)).append("\">").append(number).append("</a>");
    }
    out.append("</span>");
    if (page < last) {
      link(page + 1, "next", "Next");
      // Without a count, `last` is merely the next page.
      if (pages) link(last, {}, "Last");
    }
  }
  out.append("</nav>\n");
}

std::optional<std::uint64_t> countAreaFiles(FileSystem& fileSystem, int area) {
  int error = kNoError;
  const std::unique_ptr<ReadableFile> file =
      openDosFile(fileSystem, areaFileListName(area), ReadKind::kRecords, error);
  if (!file) return std::nullopt;
  // Whole records in large reads.
  std::vector<char> buffer(kFileRecordSize * 2048);
  std::size_t held = 0;
  std::uint64_t files = 0;
  for (;;) {
    const std::ptrdiff_t got = file->read(buffer.data() + held, buffer.size() - held, error);
    // A failed read gives no count at all, since a partial one would put a wrong total in the
    // pager.
    if (got < 0) return std::nullopt;
    held += static_cast<std::size_t>(got);
    const std::size_t whole = held / kFileRecordSize * kFileRecordSize;
    for (std::size_t at = 0; at < whole; at += kFileRecordSize) {
      if (recordNamesFile(std::string_view(buffer.data() + at, kFileRecordSize))) ++files;
    }
    // The tail of a record cut by the read moves to the front, where the next read completes it.
    // Less than one record stays held, so the buffer has room and a read of 0 means the end.
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(whole),
              buffer.begin() + static_cast<std::ptrdiff_t>(held), buffer.begin());
    held -= whole;
    if (got == 0) break;
  }
  return files;
}

std::uint64_t pagesOf(std::uint64_t files) {
  // An empty area still has one page. At 1,000 files a page, 1,000 files make 1 and 1,001 make 2.
  return files == 0 ? 1 : (files + kSitePageFiles - 1) / kSitePageFiles;
}

AreaCounts::~AreaCounts() {
  // The task uses this object's members, so they must outlive it.
  if (task_.valid()) task_.wait();
}

void AreaCounts::start(FileSystem& fileSystem, TaskPool* helpers,
                       std::function<void(std::uint64_t)> done) {
  files_.assign(static_cast<std::size_t>(kMaxArea) + 1, std::nullopt);
  done_ = std::move(done);
  task_ = runOn(helpers, [this, &fileSystem] { count(fileSystem); });
}

void AreaCounts::count(FileSystem& fileSystem) {
  std::uint64_t total = 0;
  for (int area = 1; area <= kMaxArea; ++area) {
    std::optional<std::uint64_t> files;
    // An exception leaving this loop would keep upTo_ from advancing, and filesOf would wait
    // forever for the later areas.
    try {
      files = countAreaFiles(fileSystem, area);
    } catch (...) {
      // Out of memory: that area's pager goes without its count.
    }
    if (files) total += *files;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      files_[static_cast<std::size_t>(area)] = files;
      // Advances for an uncounted area too, so its waiter wakes and gets nullopt.
      upTo_ = area;
    }
    counted_.notify_all();
  }
  // Runs in the task after the last area, without the lock; areas that could not be counted add
  // nothing to the total.
  if (done_) done_(total);
}

std::optional<std::uint64_t> AreaCounts::filesOf(int area) {
  if (area < 1 || area > kMaxArea || !task_.valid()) return std::nullopt;
  std::unique_lock<std::mutex> lock(mutex_);
  counted_.wait(lock, [&] { return upTo_ >= area; });
  return files_[static_cast<std::size_t>(area)];
}

}  // namespace dorantek
