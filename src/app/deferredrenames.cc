#include "app/deferredrenames.h"

#include <algorithm>
#include <utility>

#include "core/stop.h"

namespace dorantek {

DeferredRenames::~DeferredRenames() {
  // Not published: the run stopped, and the finished files go unused.
  for (const Held& held : held_) remove(held.from, held.dos);
  // So do the temporary files of the outputs that had not finished (those
  // published have left their temporary names already).
  for (const TemporaryFile& file : created_) remove(file.path, file.dos);
}

void DeferredRenames::noteCreated(std::string_view path, bool dos) {
  for (const TemporaryFile& temporary : temporaries_) {
    if (temporary.dos != dos || temporary.path != path) continue;
    const std::lock_guard<std::mutex> lock(mutex_);
    created_.push_back(temporary);
    return;
  }
}

void DeferredRenames::remove(const std::string& path, bool dos) {
  if (!dos) {
    host_.removeHost(path);
  } else if (const auto hostPath = host_.hostPathOf(path)) {
    host_.removeHost(*hostPath);
  }
}

int DeferredRenames::rename(std::string_view dosFrom, std::string_view dosTo) {
  const std::lock_guard<std::mutex> lock(mutex_);
  held_.push_back({std::string(dosFrom), std::string(dosTo), true});
  return kNoError;
}

int DeferredRenames::renameHost(std::string_view from, std::string_view to) {
  const std::lock_guard<std::mutex> lock(mutex_);
  held_.push_back({std::string(from), std::string(to), false});
  return kNoError;
}

void DeferredRenames::publish() {
  std::vector<Held> held;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    held.swap(held_);
  }
  // The outputs end on threads of their own: their order is the names'.
  std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.to < b.to; });
  for (std::size_t i = 0; i < held.size(); ++i) {
    const Held& next = held[i];
    const int error =
        next.dos ? host_.rename(next.from, next.to) : host_.renameHost(next.from, next.to);
    if (error != kNoError) {
      // The rest stay as they were; their finished files go.
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_.assign(held.begin() + static_cast<std::ptrdiff_t>(i), held.end());
      }
      ioFailureStop(error, "rename " + next.to);
    }
  }
}

}  // namespace dorantek
