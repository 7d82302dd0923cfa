// The finder: looks up the files an area's records name, through the indexes of
// their folders.
#pragma once

#include <memory>

#include "platform/platform.h"
#include "platform/windows/directoryindex.h"
#include "platform/windows/writtenfiles.h"

namespace dorantek::windows_host {

// A finder whose look-ups in one area section share `section`.
std::unique_ptr<FileFinder> makeFinder(const WrittenFiles& written,
                                       std::shared_ptr<SectionIndexes> section);

}  // namespace dorantek::windows_host
