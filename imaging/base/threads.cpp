// The process-wide kernel thread limit and the count of cores the process may use.
#include "imaging/base/threads.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <vector>

#include "imaging/base/os_processors.h"

namespace hazewright {
namespace {

std::atomic<int> limit{0};

// CPUs of quota / period rounded up; 0 for no limit or nonsense.
int CpusOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<int>(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

// The quota a v2 cpu.max or a v1 pair of files in folder sets; 0 for none.
int QuotaIn(const std::string& folder, bool v2) {
  if (v2) {
    std::ifstream file(folder + "/cpu.max");
    std::string quota;
    long long period = 0;
    if (!(file >> quota >> period) || quota == "max") return 0;
    try {
      return CpusOfQuota(std::stoll(quota), period);
    } catch (const std::exception&) {
      return 0;
    }
  }
  std::ifstream quotaFile(folder + "/cpu.cfs_quota_us");
  std::ifstream periodFile(folder + "/cpu.cfs_period_us");
  long long quota = 0, period = 0;
  if (!(quotaFile >> quota) || !(periodFile >> period)) return 0;
  return CpusOfQuota(quota, period);
}

// The strictest quota of the group at path below mount and of its ancestors; 0 for none.
int StrictestQuota(const std::string& mount, std::string path, bool v2) {
  int strictest = 0;
  for (;;) {
    const int cpus = QuotaIn(mount + path, v2);
    if (cpus > 0 && (strictest == 0 || cpus < strictest)) strictest = cpus;
    if (path.empty() || path == "/") break;
    const std::size_t slash = path.find_last_of('/');
    path = slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
  }
  return strictest;
}

}  // namespace

int CgroupCpuLimit(const std::string& cgroupFile, const std::string& mountRoot) {
  std::ifstream file(cgroupFile);
  std::string line;
  int strictest = 0;
  while (std::getline(file, line)) {
    // "hierarchy:controllers:path"; v2's single hierarchy has no controllers listed.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    int cpus = 0;
    if (controllers.empty()) {
      cpus = StrictestQuota(mountRoot, path, true);
    } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
      for (const char* mount : {"/cpu,cpuacct", "/cpu", "/cpuacct,cpu"}) {
        cpus = StrictestQuota(mountRoot + mount, path, false);
        if (cpus > 0) break;
      }
    }
    if (cpus > 0 && (strictest == 0 || cpus < strictest)) strictest = cpus;
  }
  return strictest;
}

int ProcessorCount() {
  const int cpus = os::UsableProcessors();
  // Read once: the quota belongs to where the process runs, and kernels ask at every image.
  static const int quota = CgroupCpuLimit();
  return quota > 0 ? std::min(cpus, quota) : cpus;
}

int KernelThreadLimit() {
  return limit.load(std::memory_order_relaxed);
}

void SetKernelThreadLimit(int value) {
  limit.store(std::max(0, value), std::memory_order_relaxed);
}

int LimitKernelThreads(int wanted) {
  const int current = KernelThreadLimit();
  return std::max(1, current > 0 ? std::min(wanted, current) : wanted);
}

}  // namespace hazewright
