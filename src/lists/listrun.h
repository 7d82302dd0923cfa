// The classic lists: the all-files list and the new-files list in their frames
// (lists/listframe.h), the summary with its head and totals, and the directory
// list. One output of the run among several, and the
// one that decides the run's reference time: its bytes are the program's own.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bbsdata/areascan.h"
#include "config/listconfig.h"
#include "lists/listframe.h"
#include "platform/platform.h"
#include "publish/outputfile.h"
#include "publish/publication.h"
#include "run/sink.h"

namespace dorantek {

// The classic lists' files in the publication, by ClassicList; none for the
// new-files list when it is off.
using ListFiles = std::array<std::optional<PlannedId>, 4>;

// Plans the lists of `config`, in the order they are written.
ListFiles planClassicLists(Publication& publication, const ListConfig& config);

class ClassicLists final : public RunSink {
 public:
  // The lists of `config`, written into the files `files` of `publication`.
  ClassicLists(Platform& platform, const ListConfig& config, Publication& publication,
               const ListFiles& files);
  ~ClassicLists() override;
  ClassicLists(const ClassicLists&) = delete;
  ClassicLists& operator=(const ClassicLists&) = delete;

  // Creates the four lists and writes their opening parts: the header, the compile
  // date, the new-files note, the summary's title and head. Takes the reference
  // stamp from the all-files list's own last-write time. Stops with message 2 when
  // the header cannot be opened, through ioFailureStop otherwise.
  RunStart open();
  // Before open(): `sink` is told every piece of the four lists as it is written
  // (listWritten).
  void tapLists(RunSink& sink) { tap_ = &sink; }

  void areaBegins(const AreaInfo& area) override;
  void entry(const Entry& entry) override;
  void areaEnds(const AreaInfo& area, const AreaTally& tally) override;
  // The footer and trailer of both lists (message 3 when the footer cannot be
  // opened) and the summary's totals, written out to the files.
  void complete(const RunEnd& end);
  // Closes the four lists; a failed close is "Runtime error 101 at close NAME.".
  void close();

  // The footer as copied into the all-files list, once complete() is done.
  const std::vector<std::string>& footerLines() const { return footerLines_; }

 private:
  class TextSources;
  class ListFile;
  void tap(OutputFile& list, ClassicList which);

  Platform& platform_;
  const ListConfig& config_;
  Publication& publication_;
  ListFiles files_;
  std::unique_ptr<TextSources> texts_;
  OutputFile* allFiles_ = nullptr;
  OutputFile* newFiles_ = nullptr;  // null when the new-files list is off
  OutputFile* summary_ = nullptr;
  OutputFile* directoryList_ = nullptr;
  std::vector<std::string> footerLines_;
  std::string line_;  // scratch, reused for every entry
  RunSink* tap_ = nullptr;
};

}  // namespace dorantek
