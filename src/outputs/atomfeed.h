// An Atom 1.0 feed of the new files: the files the new-files list holds, newest
// first, at most 500 of them.
//
// Only the 500 newest are held while the run goes, so memory stays flat. Each
// entry's id is a name-based URN (urn:uuid:) made from the address given with
// --base-url, the area number and the file name without regard to case, so the
// same file keeps its id from run to run, also when it is uploaded again; a name
// an area lists more than once adds its place among those records from the
// second on, so that every id of the feed is its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "outputs/downloadlinks.h"
#include "outputs/sitepaging.h"
#include "platform/platform.h"
#include "publish/publication.h"
#include "run/sink.h"

namespace dorantek {

struct AtomSettings {
  std::string path;      // host path of the feed; "-": the standard output
  std::string baseUrl;   // where the outputs are published; empty: no links
  std::string pagePath;  // host path of the HTML page, if one is written
  // Host path of the web site's directory, if one is made: the entries link to
  // each file's row on its page there, and the feed to its index.
  std::string siteDirectory;
  std::string title;        // the board's name from the command line; empty: "New files"
  DownloadLinks downloads;  // where the files can be downloaded from, for enclosures
};

class AtomFeed final : public RunSink {
 public:
  static constexpr std::size_t kMaxEntries = 500;
  // Description lines of one file carried into its entry, its own and the first
  // continuations.
  static constexpr std::size_t kMaxDescriptionLines = 16;

  // Writes the feed into the file `file` of `publication`; `platform` gives the
  // clock's offsets from UTC.
  AtomFeed(Platform& platform, Publication& publication, PlannedId file, AtomSettings settings);
  ~AtomFeed() override;

  void runBegins(const RunStart& start) override;
  void areaBegins(const AreaInfo& area) override;
  void entry(const Entry& entry) override;
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override;
  // Writes the feed, newest first, and closes it.
  void runEnds(const RunEnd& end) override;

 private:
  struct Item {
    DosStamp stamp = 0;
    std::uint64_t order = 0;  // place in the lists, for files of the same stamp
    int area = 0;
    std::string areaName;
    std::string name;              // as in the record, without padding
    std::uint64_t occurrence = 1;  // among the area's records of the name, case folded
    std::uint64_t kb = 0;
    std::vector<std::string> description;
    std::uint64_t page = 1;      // of the area on the site
    std::uint32_t position = 0;  // of the record in its area
    std::string download{};      // the file's download URL; empty without one
    std::uint64_t length = 0;    // its size in bytes, for the enclosure
  };
  static bool newer(const Item& a, const Item& b);
  void offerPending();
  void appendStamp(std::string& out, const DateTime& when);

  Platform& platform_;
  Publication& publication_;
  PlannedId file_;
  AtomSettings settings_;
  RunStart start_;
  AreaInfo area_;
  // The case-folded names of the area's records so far, each with its count.
  std::unordered_map<std::string, std::uint64_t> namesSeen_;
  SitePaging paging_;
  std::uint64_t order_ = 0;
  bool pending_ = false;
  Item pendingItem_;
  std::vector<Item> newest_;  // a heap: the oldest held item in front
};

// The URN "urn:uuid:..." of a name-based UUID (version 8, RFC 9562) of `key`.
std::string stableUrn(std::string_view key);

}  // namespace dorantek
