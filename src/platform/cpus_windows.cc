// How many CPUs the process may use: its affinity mask, as set by start /affinity,
// a job object or the task manager.
#include <windows.h>

#include <bit>
#include <cstdint>
#include <thread>

#include "platform/platform.h"

namespace dorantek {

unsigned usableCpuCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    // A process that nothing restricts may spread its threads over every
    // processor group (Windows 11); the mask shows only its first group.
    if (process == system && ::GetActiveProcessorGroupCount() > 1) {
      const DWORD all = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
      if (all > 0) return all;
    }
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

}  // namespace dorantek
