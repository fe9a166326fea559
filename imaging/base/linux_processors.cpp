// The processors of this process's affinity mask, on Linux.
#include <sched.h>

#include <algorithm>
#include <thread>

#include "imaging/base/os_processors.h"

namespace hazewright::os {

const char* ProcessorsLayerName() {
  return "linux";
}

int UsableProcessors() {
  cpu_set_t set;
  return ::sched_getaffinity(0, sizeof set, &set) == 0
             ? std::max(1, CPU_COUNT(&set))
             : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace hazewright::os
