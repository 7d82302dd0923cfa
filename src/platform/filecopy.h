// The copy of one file onto another that every host can do.
#pragma once

#include "platform/platform.h"

namespace dorantek {

// Copies `source` from its position to its end onto `to` through a buffer of the
// program's. Returns 0, or the DOS error number of the failure with `readFailed`
// set when reading `source` failed.
int copyThroughBuffer(ReadableFile& source, WritableFile& to, bool& readFailed);

}  // namespace dorantek
