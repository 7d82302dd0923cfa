// --announce FILE: the files that arrived or were updated since the previous run
// (as the manifest tells them, moved files aside), as the body of a message to
// post (outputs/manifest/announcetext.h gives its layout). Nothing to announce
// leaves the file empty, so that a nightly job can skip the post.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "outputs/health/spillbuffer.h"
#include "outputs/manifest.h"
#include "outputs/manifest/announcetext.h"
#include "platform/platform.h"
#include "publish/publication.h"
#include "run/sink.h"

namespace dorantek {

class Announcement final : public RunSink {
 public:
  // Writes into the file `file` of `publication` (on the standard output, FILE
  // "-", once the run is published); `ledger` is told each event before this
  // sink is. Spill files are made on `fileSystem`.
  Announcement(FileSystem& fileSystem, Publication& publication, PlannedId file,
               const ManifestLedger& ledger, manifest::AnnouncementStyle style);
  ~Announcement() override;

  // Opens the file (a failure stops the run, ioFailureStop "create PATH").
  void runBegins(const RunStart& start) override;
  void areaBegins(const AreaInfo& area) override;
  // Keeps each file announced and its description lines, in a spill file past
  // a few.
  void entry(const Entry& entry) override;
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override;
  // Writes the text, once the ledger knows the moved files.
  void streamEnds() override;
  // Closes the file, which the publication publishes with the run.
  void runEnds(const RunEnd& end) override;

 private:
  void keepPending();

  Publication& publication_;
  PlannedId file_;
  const ManifestLedger& ledger_;
  manifest::AnnouncementStyle style_;
  OutputFile* out_ = nullptr;
  std::map<int, std::string> areaNames_;
  int area_ = 0;
  // The file being kept, until the entry after its last continuation.
  bool pending_ = false;
  std::uint64_t pendingArrival_ = 0;  // 0 for an update
  manifest::AnnouncedFile pendingFile_;
  health::SpillBuffer kept_;
  std::string note_;  // scratch
  bool written_ = false;
};

}  // namespace dorantek
