// How many threads one image's kernels may use, process-wide.
#pragma once

namespace hazewright {

// The cores available to this process (affinity masks and cpusets count), at least 1.
int ProcessorCount();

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
