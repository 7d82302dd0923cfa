// The finder: looks up the files an area's records name, through the indexes of
// their directories.
#pragma once

#include <atomic>
#include <memory>

#include "platform/platform.h"
#include "platform/posix/directoryindex.h"
#include "platform/posix/resolution.h"
#include "platform/posix/writtenfiles.h"

namespace dorantek::posix_host {

// The descriptors that finders may hold open on directories at once: a share of
// the process's limit, so that the lists and record files always find one.
class DirectoryHandles {
 public:
  DirectoryHandles();
  bool take();
  void give();

 private:
  static int budgetOfLimit();

  const int budget_;
  std::atomic<int> open_{0};
};

// What every finder of a file system shares.
struct FinderServices {
  ComponentCache& cache;
  LocalStamps& stamps;
  IndexCache& indexes;
  DirectoryHandles& handles;
  const WrittenFiles& written;
};

// A finder whose look-ups in one area section share `section`.
std::unique_ptr<FileFinder> makeFinder(FinderServices& services,
                                       std::shared_ptr<SectionIndexes> section);

}  // namespace dorantek::posix_host
