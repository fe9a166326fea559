// How many threads one image's kernels may use, process-wide.
#pragma once

#include <string>

namespace hazewright {

// The cores available to this process, at least 1: the affinity mask's count (cpusets count
// too), lowered to the CPU quota of the process's control group where one is set (a container's
// CPU limit), as CgroupCpuLimit reads it.
int ProcessorCount();

// The CPUs the quota of the control group named in cgroupFile (the format of /proc/self/cgroup)
// allows, rounded up, the strictest of the group and its ancestors: cgroup v2's cpu.max
// ("max 100000" or "200000 100000") under mountRoot, or v1's cpu.cfs_quota_us and
// cpu.cfs_period_us under mountRoot/cpu,cpuacct (or cpu). 0 when no quota applies or nothing can
// be read.
int CgroupCpuLimit(const std::string& cgroupFile = "/proc/self/cgroup",
                   const std::string& mountRoot = "/sys/fs/cgroup");

// The most threads a kernel working on one image starts, its caller's included; 0 = no limit
// beyond the kernel's own. A run that blurs several images at once lowers it so the images share
// the cores instead of crowding each other.
int KernelThreadLimit();
void SetKernelThreadLimit(int limit);

// Applies limit to kernels for the life of the object, then restores the previous one.
class ScopedKernelThreadLimit {
 public:
  explicit ScopedKernelThreadLimit(int limit) : previous_(KernelThreadLimit()) {
    SetKernelThreadLimit(limit);
  }
  ~ScopedKernelThreadLimit() { SetKernelThreadLimit(previous_); }
  ScopedKernelThreadLimit(const ScopedKernelThreadLimit&) = delete;
  ScopedKernelThreadLimit& operator=(const ScopedKernelThreadLimit&) = delete;

 private:
  int previous_;
};

// min(wanted, limit) when a limit is set, else wanted; at least 1.
int LimitKernelThreads(int wanted);

}  // namespace hazewright
