// The process-wide kernel thread limit.
#include "imaging/threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace hazewright {
namespace {

std::atomic<int> limit{0};

}  // namespace

int ProcessorCount() {
  cpu_set_t set;
  // Counts the CPUs in this process's affinity mask; if that call fails, falls back to
  // hardware_concurrency, which may report 0, hence the floor of 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int KernelThreadLimit() {
  return limit.load(std::memory_order_relaxed);
}

void SetKernelThreadLimit(int value) {
  // A negative value is stored as 0, meaning no limit.
  limit.store(std::max(0, value), std::memory_order_relaxed);
}

int LimitKernelThreads(int wanted) {
  const int current = KernelThreadLimit();
  // Example: wanted 8 with limit 2 gives 2, with limit 0 gives 8; wanted 0 gives 1.
  return std::max(1, current > 0 ? std::min(wanted, current) : wanted);
}

}  // namespace hazewright
