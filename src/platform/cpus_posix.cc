// How many CPUs the process may use: its affinity mask, as set by taskset, cgroups
// or a container.
#include <sched.h>

#include <thread>

#include "platform/platform.h"

namespace dorantek {

unsigned usableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

}  // namespace dorantek
