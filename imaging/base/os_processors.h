// How many processors this process may run on, as the system tells it. Each build holds one
// implementation, chosen with the file operations by the CMake option HAZEWRIGHT_OS_LAYER:
// linux_processors.cpp or posix_processors.cpp.
#pragma once

namespace hazewright::os {

// "linux" or "posix": which implementation this build holds.
const char* ProcessorsLayerName();

// The processors this process may run on, at least 1: the count of its affinity mask where the
// system keeps one per process (cpusets narrow it too), else every processor online.
int UsableProcessors();

}  // namespace hazewright::os
