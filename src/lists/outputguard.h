// Keeps the lists and the further outputs off the run's inputs and off each
// other. A configuration slip (a list named like Filearea.bbs, a list linked to
// the header, two lists with one name, a page written over a list) would
// otherwise truncate the board's own files or mix two outputs in one file. Files are compared as
// the host sees them: after links and with names matched without regard to case.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bbsdata/areascan.h"
#include "config/listconfig.h"
#include "lists/listwriter.h"
#include "platform/platform.h"

namespace dorantek {

class OutputGuard {
 public:
  // Learns which host files the inputs of the run are: Dorantek.cfg,
  // Filearea.bbs, the FILEAREA.<n> of every area in `areas`, and the header and
  // footer when they are named (the standard input is no file to overwrite).
  OutputGuard(Platform& platform, const ListConfig& config, const AreaSet& areas);

  // Creates the list at `dosPath` as createList does, once it is sure that the
  // list is none of the inputs and none of the lists created before. A clash
  // stops the run before the file is touched: a console line names the file it
  // clashes with, then ioFailureStop with error 5 at "create <path>".
  std::unique_ptr<ListWriter> create(const std::string& dosPath,
                                     std::unique_ptr<PendingReplacement>& pending);

  // For outputs that are all checked before any of them is created: stops the
  // run as create does when `identity`, the file `shownName` that the output
  // `outputName` would write, is one of the inputs or of the files learned
  // before (console line naming `shownName`, then error 5 at "create
  // <outputName>", a name of the kind `named`). A file that names none, or a
  // character device, passes.
  void refuseKnown(const std::optional<HostIdentity>& identity, const std::string& shownName,
                   const std::string& outputName, FailedFile named = FailedFile::kDosPath);
  // Adds `identity`, when there is one, to the files that later outputs may not
  // be; `description` says what it is ("the list ALL.TXT").
  void learn(std::string description, const std::optional<HostIdentity>& identity);

 private:
  struct Known {
    std::string description;  // "the input Dorantek.cfg", "the list ALL.TXT"
    HostIdentity identity;
  };

  void learnPath(std::string description, const std::string& dosPath);

  Platform& platform_;
  std::vector<Known> known_;
};

}  // namespace dorantek
