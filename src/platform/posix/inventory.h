// Inventories for reports
//
// Apart from the finders but for one thing: a directory that the look-ups have
// read and that has not changed since is not read again, its names are taken from
// the look-ups' index. A report may take stock while look-ups run.

#pragma once

#include <sys/stat.h>

#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/directoryindex.h"
#include "platform/posix/resolution.h"
#include "platform/posix/writtenfiles.h"

namespace dorantek::posix_host {

FileIdentity identityOf(const struct stat& status);

class DirectoryInventory {
 public:
  DirectoryInventory(IndexCache& indexes, const WrittenFiles& written);

  // Keeps no state of its own: threads may list at once.
  std::optional<std::vector<ListedFile>> list(const HostDirectory& directory);

  // The files this run is making in the directory are listed as they stand,
  // under the names they will take, as files written in place would be.
  void addNewVersions(const struct stat& own, std::vector<ListedFile>& files);

  bool detail(const HostDirectory& directory, ListedFile& file);

 private:
  IndexCache& indexes_;
  const WrittenFiles& written_;
  LocalStamps stamps_;
};

}  // namespace dorantek::posix_host
