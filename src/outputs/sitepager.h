// The links between the pages of one of the web site's lists (an area's pages,
// the new files' pages): "Page K of N", the first, the previous, a window of
// pages around page K, the next and the last.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/taskpool.h"

namespace dorantek {

// Appends the pager of page `page` of `pages` (the count; nullopt when it is not
// known, and then page + 1 when `more`, else `page`, is the last one linked),
// a `nav` labelled `label`. `name(k)` is the name of page k.
void appendPager(std::string& out, std::uint64_t page, std::optional<std::uint64_t> pages,
                 bool more, std::string_view label,
                 const std::function<std::string(std::uint64_t)>& name);

// The records that name a file in FILEAREA.<area> as it lies now; nullopt when
// it cannot be read.
std::optional<std::uint64_t> countAreaFiles(FileSystem& fileSystem, int area);

// The pages of kSitePageFiles that `files` files fill, at least one.
std::uint64_t pagesOf(std::uint64_t files);

// The files of every area counted ahead of the stream, area by area on a
// helper (or at once without one), so that a page can say how many pages its
// area has before the area's last page is made.
class AreaCounts {
 public:
  AreaCounts() = default;
  // Waits for the counting.
  ~AreaCounts();
  AreaCounts(const AreaCounts&) = delete;
  AreaCounts& operator=(const AreaCounts&) = delete;

  // Counts areas 1 to kMaxArea of the current directory; `done(total)` is
  // called on the counting thread with the files of them all.
  void start(FileSystem& fileSystem, TaskPool* helpers,
             std::function<void(std::uint64_t total)> done);
  // The files of `area`, once counted (waits until then); nullopt when its
  // FILEAREA.<n> could not be read.
  std::optional<std::uint64_t> filesOf(int area);

 private:
  void count(FileSystem& fileSystem);

  std::mutex mutex_;
  std::condition_variable counted_;
  int upTo_ = 0;  // areas 1 to upTo_ are counted
  std::vector<std::optional<std::uint64_t>> files_;
  std::function<void(std::uint64_t)> done_;
  std::future<void> task_;
};

}  // namespace dorantek
