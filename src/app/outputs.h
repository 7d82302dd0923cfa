// The outputs beyond the classic lists that the command line asks for.
#pragma once

#include <memory>

#include "app/options.h"
#include "platform/platform.h"
#include "run/sink.h"

namespace dorantek {

// Every further output `options` asks for, as one sink that tells each of them
// every event; null when none is asked for. Nothing is created until the run
// begins.
std::unique_ptr<RunSink> makeOutputs(Platform& platform, const Options& options);

}  // namespace dorantek
