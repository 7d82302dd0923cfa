/*
 * Holds renames and removals in two lists behind one mutex until the run is ready to publish.
 * Publishing moves entries out of the lists under the lock and then works on them unlocked through
 * renameAll. Whatever is still in held_ at destruction counts as unpublished, and its source file
 * is removed.
 */
#include "app/deferredrenames.h"

#include <algorithm>
#include <utility>

#include "core/stop.h"

namespace dorantek {

// Takes no lock, so every thread that uses this object must have finished by now.
DeferredRenames::~DeferredRenames() {
  // Not published: the run stopped, and the finished files go unused.
  for (const Held& held : held_) {
    // Removal needs a host path, so a DOS name is translated first and skipped if it has none.
    if (!held.dos) {
      host_.removeHost(held.from);
    } else if (const auto path = host_.hostPathOf(held.from)) {
      host_.removeHost(*path);
    }
  }
}

int DeferredRenames::rename(std::string_view dosFrom, std::string_view dosTo) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Success here means only that the rename is queued; a real failure shows up later, in
  // renameAll.
  held_.push_back({std::string(dosFrom), std::string(dosTo), true});
  return kNoError;
}

void DeferredRenames::removeHostWhenPublished(const std::string& hostPath) {
  const std::lock_guard<std::mutex> lock(mutex_);
  removals_.push_back(hostPath);
}

int DeferredRenames::renameHost(std::string_view from, std::string_view to) {
  const std::lock_guard<std::mutex> lock(mutex_);
  held_.push_back({std::string(from), std::string(to), false});
  return kNoError;
}

void DeferredRenames::publishOntoDevices() {
  std::vector<Held> devices;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto onDevice = [this](const Held& held) {
      const auto identity = held.dos ? host_.identify(held.to) : host_.identifyHost(held.to);
      return identity && identity->isCharacterDevice;
    };
    // Devices move to the back with both orders kept: file A, device D, file B becomes A, B, D,
    // and `files` points at D. A target that cannot be identified counts as a file and waits for
    // publish().
    const auto files = std::stable_partition(held_.begin(), held_.end(),
                                             [&](const Held& held) { return !onDevice(held); });
    devices.assign(files, held_.end());
    held_.erase(files, held_.end());
  }
  renameAll(std::move(devices));
}

void DeferredRenames::publish() {
  std::vector<Held> held;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    held.swap(held_);
  }
  // Called after the lock is released, because renameAll locks the same mutex itself.
  renameAll(std::move(held));
}

void DeferredRenames::renameAll(std::vector<Held> held) {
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
        // If the second of three renames fails, the first stays done and entries 1 and 2 return to
        // held_, where the destructor finds them.
        held_.insert(held_.end(), held.begin() + static_cast<std::ptrdiff_t>(i), held.end());
      }
      ioFailureStop(next.dos ? FailedFile::kDosPath : FailedFile::kHostPath, error,
                    "rename " + next.to);
    }
  }
  std::vector<std::string> removals;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    removals.swap(removals_);
  }
  std::sort(removals.begin(), removals.end());
  for (const std::string& path : removals) {
    const int error = host_.removeHost(path);
    if (error != kNoError && error != kFileNotFound) {
      ioFailureStop(FailedFile::kHostPath, error, "remove " + path);
    }
  }
}

}  // namespace dorantek
