// The CPU quota of a control group, read from fixture trees laid out as /proc and /sys show them,
// and the processor count's use of the affinity mask.
#include "imaging/base/threads.h"

#include <gtest/gtest.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/base/os_processors.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

namespace fs = std::filesystem;

// Lays out a fake cgroup membership file at root_/cgroup and a fake hierarchy under root_/sys, so
// CgroupCpuLimit reads fixtures instead of the host's own files.
class CgroupCpuLimitTest : public ScratchFolderTest {
 protected:
  // Writes text to root_/relative and creates parent folders as needed. An existing file is
  // truncated and rewritten.
  void Put(const std::string& relative, const std::string& text) {
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // The first path is the membership file, the second the root that group paths are joined to.
  int Limit() { return CgroupCpuLimit(root_ + "/cgroup", root_ + "/sys"); }
};

// Version-two cpu.max holds "quota period". The limit is quota / period rounded up: 150000 /
// 100000 = 1.5 gives 2, and 10000 / 100000 = 0.1 gives 1. The smallest limit among the group and
// its ancestors wins. "max", missing files, unreadable text and a zero period all give 0.
TEST_F(CgroupCpuLimitTest, ReadsVersionTwoQuotasOfTheGroupAndItsAncestors) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    int expected;
  } cases[] = {
      {"no quota", {{"sys/cpu.max", "max 100000\n"}}, 0},
      {"two CPUs", {{"sys/kube/pod/cpu.max", "200000 100000\n"}}, 2},
      {"a part of a CPU rounds up", {{"sys/kube/pod/cpu.max", "150000 100000\n"}}, 2},
      {"a tenth of one", {{"sys/kube/pod/cpu.max", "10000 100000\n"}}, 1},
      {"the parent is stricter",
       {{"sys/kube/pod/cpu.max", "max 100000\n"}, {"sys/kube/cpu.max", "300000 100000\n"}},
       3},
      {"the group is stricter",
       {{"sys/kube/pod/cpu.max", "100000 100000\n"}, {"sys/kube/cpu.max", "300000 100000\n"}},
       1},
      {"no files at all", {}, 0},
      {"nonsense", {{"sys/kube/pod/cpu.max", "lots\n"}}, 0},
      {"a zero period", {{"sys/kube/pod/cpu.max", "100000 0\n"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's hierarchy so its files cannot change this case's answer. The
    // membership file lies outside sys and is simply rewritten.
    fs::remove_all(root_ + "/sys");
    // The "0::" line is the version-two form. It places the process at sys/kube/pod, whose parent
    // sys/kube is read too.
    Put("cgroup", "0::/kube/pod\n");
    for (const auto& [path, text] : c.files) Put(path, text);
    EXPECT_EQ(Limit(), c.expected);
  }
}

// Version one keeps quota and period in separate files under the cpu controller's folder, joined
// with the group path from the controller's membership line. Here 400000 / 100000 gives 4, 50000 /
// 100000 rounds up to 1, and a quota of -1 gives 0.
TEST_F(CgroupCpuLimitTest, ReadsVersionOneQuotaAndPeriod) {
  struct Case {
    const char* what;
    std::string mount, quota, period;
    int expected;
  } cases[] = {
      {"cpu,cpuacct", "sys/cpu,cpuacct/docker/abc", "400000\n", "100000\n", 4},
      {"cpu alone", "sys/cpu/docker/abc", "50000\n", "100000\n", 1},
      {"no quota", "sys/cpu,cpuacct/docker/abc", "-1\n", "100000\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ + "/sys");
    // Only the cpu,cpuacct line names the cpu controller. Its path /docker/abc is joined to the
    // mount, which the "cpu alone" case places in a folder named just cpu.
    Put("cgroup", "12:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n0::/\n");
    Put(c.mount + "/cpu.cfs_quota_us", c.quota);
    Put(c.mount + "/cpu.cfs_period_us", c.period);
    EXPECT_EQ(Limit(), c.expected);
  }
  // Without a cgroup file nothing applies, and the real process always has a core.
  EXPECT_EQ(CgroupCpuLimit(root_ + "/missing", root_ + "/sys"), 0);
  // The real ProcessorCount, unaffected by the fixtures, must report at least one.
  EXPECT_GE(ProcessorCount(), 1);
}

#if defined(__linux__)
// Runs only on Linux and only when the active layer is the linux one. The skip message says other
// layers count every processor online.
TEST(ProcessorCountTest, CountsOnlyTheProcessorsOfTheAffinityMask) {
  if (std::string(os::ProcessorsLayerName()) != "linux")
    GTEST_SKIP() << "this layer counts every processor online";
  // A mask of one processor on this thread, as taskset or a cpuset gives a whole process.
  cpu_set_t saved;
  // pid 0 means the calling thread. The saved mask is restored before any expectation is checked.
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  // Finds the lowest processor in the saved mask. The mask holds at least the processor this
  // thread is running on, so the scan stops inside it.
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  // Pins the thread to that one processor, so a count that honours the mask must come out as 1.
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const int count = ProcessorCount();
  // Restores the saved mask before the check. Otherwise a failing count would leave the thread
  // pinned for the tests that follow.
  ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(count, 1);
}
#endif

}  // namespace
}  // namespace hazewright
