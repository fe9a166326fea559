// The processors online, for systems that keep no affinity mask a process can read.
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "imaging/base/os_processors.h"

namespace hazewright::os {

const char* ProcessorsLayerName() {
  return "posix";
}

int UsableProcessors() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return static_cast<int>(std::min(online, 1L << 20));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace hazewright::os
