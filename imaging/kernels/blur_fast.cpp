// Runs many blur passes at once: vector lanes carry successive passes while rows stream through.
#include "imaging/kernels/blur_fast.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/base/cancel.h"
#include "imaging/base/thread_pool.h"
#include "imaging/base/threads.h"
#include "imaging/kernels/simd.h"

namespace hazewright {
namespace {

// A single pass is one long serial chain (each byte needs its new left neighbour), so it cannot
// be vectorised along a row. Passes, though, can run staggered by one row: pass j at row r needs
// only pass j at row r-1 and pass j-1 at row r. One sweep over the rows therefore advances a
// whole group of passes, lane j of each vector holding pass j of the group.
//
// Working state, per thread: one vector of 16-bit slots for each byte i = 3x+c of a row, stored
// at state[i * slots + j]. Before sweep s, slot 0 is filled with raster row s (the group's input)
// and slot j (1..L) holds the row that pass j produced in sweep s-1, i.e. row s-j. During sweep
// s, lane j computes pass j's row s-j+1: its row above is its own slot, its "before this pass"
// row is slot j-1 (loaded one element lower, so it lands in lane j), and its new left neighbour is
// the previous vector's result. The last pass of the group goes back into the raster, L-1 rows
// behind the input row, so the raster only ever holds one state per row. A second thread runs
// the next group a few rows behind.
//
// Hand-written rather than left to the auto-vectoriser, which cannot see this reordering. The
// kernel is written once with GCC vector extensions and compiled three times: 16-byte vectors for
// any CPU, and 32- and 64-byte ones in functions built for AVX2 and AVX-512, picked at run time.

typedef std::uint16_t Vec16 __attribute__((vector_size(16)));
typedef std::uint16_t Vec16u __attribute__((vector_size(16), aligned(2), may_alias));
#if defined(__x86_64__)
typedef std::uint16_t Vec32 __attribute__((vector_size(32)));
typedef std::uint16_t Vec32u __attribute__((vector_size(32), aligned(2), may_alias));
typedef std::uint16_t Vec64 __attribute__((vector_size(64)));
typedef std::uint16_t Vec64u __attribute__((vector_size(64), aligned(2), may_alias));
#endif

// Vectors are read and written through pointers to these unaligned twins: helpers that took or
// returned a wide vector by value would change the calling convention outside the AVX functions.
template <class V>
struct Unaligned;
template <>
struct Unaligned<Vec16> {
  using Type = Vec16u;
};
#if defined(__x86_64__)
template <>
struct Unaligned<Vec32> {
  using Type = Vec32u;
};
template <>
struct Unaligned<Vec64> {
  using Type = Vec64u;
};
#endif

template <class V>
constexpr int kSlots = static_cast<int>(sizeof(V) / sizeof(std::uint16_t));

template <class V>
[[gnu::always_inline]] inline typename Unaligned<V>::Type* At(std::uint16_t* p) {
  return reinterpret_cast<typename Unaligned<V>::Type*>(p);
}

// Lanes of a pass that has not reached row 1 yet keep row 0 in their slot (startup sweeps only).
#define HW_KEEP(fresh, old) (kStartup ? (((fresh)&active) | ((old) & ~active)) : (fresh))

// Columns [from, to) of one sweep, in which every lane advances its pass by one row. Reads slot
// vectors up to column `to` (W-1 at most) and writes those of [from, to). Between calls the
// registers that run along the row live in carry. All values stay within 0..255 in every lane,
// idle ones included, so the 16-bit sums (at most 2040) never overflow.
//
// With A the row above and B the row before this pass (old values), the sum for column x is
// A[x-1] + A[x] + A[x+1] + B[x] + 2*B[x+1] = (A[x-1] + U[x]) + U[x+1] + B[x+1], U = A + B:
// seven vector operations per column and channel, the chain on the new left value included.
template <class V, bool kStartup>
[[gnu::always_inline]] inline void SweepColumns(std::uint16_t* state, int width, int from, int to,
                                                std::uint16_t* carry, std::uint16_t* mask) {
  constexpr int k = kSlots<V>;
  const V active = kStartup ? *At<V>(mask) : V{};
  // Per channel: the new left value, A[x], and A[x-1] + U[x].
  V left[3], above[3], partial[3];
  int x = from;
  if (x == 0) {
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      std::uint16_t* at0 = state + c * k;
      std::uint16_t* at1 = state + (3 + c) * k;
      const V above0 = *At<V>(at0);
      const V above1 = *At<V>(at1);
      // Column 0 never changes: each lane takes over the previous pass's value of its row.
      left[c] = HW_KEEP(*At<V>(at0 - 1), above0);
      *At<V>(at0) = left[c];
      above[c] = above1;
      partial[c] = above0 + above1 + *At<V>(at1 - 1);
    }
    x = 1;
  } else {
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      left[c] = *At<V>(carry + c * k);
      above[c] = *At<V>(carry + (3 + c) * k);
      partial[c] = *At<V>(carry + (6 + c) * k);
    }
  }
  std::uint16_t* at = state + 3 * x * k;
  for (const int end = std::min(to, width - 1); x < end; ++x) {
    // The three channels are independent chains; unrolled, they overlap each other's latency.
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c, at += k) {
      const V aboveNext = *At<V>(at + 3 * k);
      const V beforeNext = *At<V>(at + 3 * k - 1);
      const V pairNext = aboveNext + beforeNext;
      const V rest = partial[c] + pairNext + beforeNext;
      const V fresh = HW_KEEP((left[c] + left[c] + rest) >> 3, above[c]);
      *At<V>(at) = fresh;
      left[c] = fresh;
      partial[c] = above[c] + pairNext;
      above[c] = aboveNext;
    }
  }
  if (to == width) {
    // Like column 0; the old values of column W-1 are still in place.
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c, at += k) *At<V>(at) = HW_KEEP(*At<V>(at - 1), above[c]);
  } else {
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      *At<V>(carry + c * k) = left[c];
      *At<V>(carry + (3 + c) * k) = above[c];
      *At<V>(carry + (6 + c) * k) = partial[c];
    }
  }
}

#undef HW_KEEP

void CpuRelax() {
#if defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Spins briefly (the other thread is usually a few rows ahead), then sleeps in the kernel so a
// busy machine does not lose a core to spinning.
void WaitForRow(const std::atomic<int>& done, int row) {
  for (int spins = 0; spins < 1000; ++spins) {
    if (done.load(std::memory_order_acquire) >= row) return;
    CpuRelax();
  }
  for (int seen = done.load(std::memory_order_acquire); seen < row;
       seen = done.load(std::memory_order_acquire)) {
    done.wait(seen, std::memory_order_acquire);
  }
}

void Publish(std::atomic<int>* done, int row) {
  if (done == nullptr) return;
  done->store(row, std::memory_order_release);
  done->notify_all();
}

// The byte loops between the raster and one slot of each vector run once per byte of every sweep,
// so they must stay a load and a store per byte. Out of line, with the stride unknown to the
// compiler: inlined into the AVX-512 code, -O3 turns them into full-vector loads and permutes,
// 64 bytes read for every 2 used.
[[gnu::noipa]] void CopyIntoSlot(const std::uint8_t* in, const std::uint8_t* end,
                                 std::uint16_t* slot, int stride) {
#pragma GCC unroll 4
  for (; in != end; ++in, slot += stride) *slot = *in;
}

[[gnu::noipa]] void CopyFromSlot(const std::uint16_t* slot, std::uint8_t* out, std::uint8_t* end,
                                 int stride) {
#pragma GCC unroll 4
  for (; out < end; ++out, slot += stride) *out = static_cast<std::uint8_t>(*slot);
}

// One group of passes carried through the raster; after the previous group (if any) has written
// each row it needs, and telling the next group which rows it has written.
struct Group {
  int passes = 0;
  const std::atomic<int>* inputDone = nullptr;
  std::atomic<int>* outputDone = nullptr;
  // The caller's cancel flag: once set, every group stops at its next band.
  const std::atomic<bool>* cancel = nullptr;
};

// Sweeps run in bands of kBand, each band column chunk by column chunk, every sweep one column
// behind the one before it: a chunk's slot vectors then stay in the L1 cache for the whole band
// instead of the whole row's (up to 768 KB) streaming through it once per sweep.
constexpr int kBand = 16;
constexpr int kChunk = 32;
constexpr int kCarryVectors = 9;

// Where one sweep of a band has got to.
struct SweepProgress {
  int done = 0;    // columns finished
  int filled = 0;  // columns whose slot 0 holds the sweep's input row
};

// Sweep s (pass count `passes` in the group) over columns [progress.done, to): its input row goes
// into slot 0 first, and its last pass's results go to the raster right after, before the next
// sweep overwrites them.
template <class V>
[[gnu::always_inline]] inline void SweepChunk(Raster24& raster, int passes, int s, int to,
                                              SweepProgress& progress, std::uint16_t* state,
                                              std::uint16_t* carry) {
  constexpr int k = kSlots<V>;
  const int width = raster.Width();
  const int height = raster.Height();
  if (s <= height - 2) {
    // The sweep before has written these columns by now, so its stores cannot clobber slot 0.
    const int fillTo = std::min(to + 1, width);
    const std::uint8_t* in = raster.Row(s);
    CopyIntoSlot(in + 3 * progress.filled, in + 3 * fillTo, state + 3 * progress.filled * k, k);
    progress.filled = fillTo;
  }
  alignas(64) std::uint16_t mask[k];
  if (s < passes) {
    for (int j = 0; j < k; ++j) mask[j] = j <= s ? 0xFFFF : 0;
    SweepColumns<V, true>(state, width, progress.done, to, carry, mask);
  } else {
    SweepColumns<V, false>(state, width, progress.done, to, carry, mask);
  }
  const int row = s - passes + 1;
  if (row >= 1 && row <= height - 2) {
    std::uint8_t* out = raster.Row(row);
    const int outFrom = 3 * std::max(progress.done, 1);
    CopyFromSlot(state + outFrom * k + passes, out + outFrom, out + 3 * std::min(to, width - 1), k);
  }
  progress.done = to;
}

template <class V>
[[gnu::always_inline]] inline void RunGroupOn(Raster24& raster, const Group& group,
                                              std::uint16_t* state, std::uint16_t* carry) {
  constexpr int k = kSlots<V>;
  const int width = raster.Width();
  const int height = raster.Height();
  const std::uint8_t* top = raster.Row(0);
  for (int i = 0; i < 3 * width; ++i) std::fill_n(state + i * k, k, top[i]);
  state[-1] = 0;  // lands in lane 0, which carries no pass, through the first lowered load

  const int lastSweep = (height - 2) + (group.passes - 1);
  for (int first = 1; first <= lastSweep; first += kBand) {
    const int sweeps = std::min(kBand, lastSweep - first + 1);
    if (group.cancel != nullptr && group.cancel->load(std::memory_order_relaxed)) {
      // The groups after this one stop waiting for rows that will never come.
      Publish(group.outputDone, height);
      return;
    }
    if (group.inputDone != nullptr && first <= height - 2) {
      WaitForRow(*group.inputDone, std::min(first + sweeps - 1, height - 2));
    }
    SweepProgress progress[kBand];
    for (int end = kChunk; progress[sweeps - 1].done < width; end += kChunk) {
      for (int d = 0; d < sweeps; ++d) {
        const int to = std::clamp(end - d, 0, width);
        if (to <= progress[d].done) continue;
        SweepChunk<V>(raster, group.passes, first + d, to, progress[d], state,
                      carry + d * kCarryVectors * k);
      }
    }
    const int lastRow = std::min(first + sweeps - group.passes, height - 2);
    if (lastRow >= 1) Publish(group.outputDone, lastRow);
  }
}

void RunGroupPortable(Raster24& raster, const Group& group, std::uint16_t* state,
                      std::uint16_t* carry) {
  RunGroupOn<Vec16>(raster, group, state, carry);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void RunGroupAvx2(Raster24& raster, const Group& group,
                                                  std::uint16_t* state, std::uint16_t* carry) {
  RunGroupOn<Vec32>(raster, group, state, carry);
}

__attribute__((target("avx512f,avx512bw"))) void RunGroupAvx512(Raster24& raster,
                                                                const Group& group,
                                                                std::uint16_t* state,
                                                                std::uint16_t* carry) {
  RunGroupOn<Vec64>(raster, group, state, carry);
}
#endif

using GroupRunner = void (*)(Raster24&, const Group&, std::uint16_t*, std::uint16_t*);

GroupRunner RunnerFor(BlurKernel kernel) {
  switch (kernel) {
#if defined(__x86_64__)
    case BlurKernel::kAvx2:
      return RunGroupAvx2;
    case BlurKernel::kAvx512:
      return RunGroupAvx512;
#endif
    default:
      return RunGroupPortable;
  }
}

int SlotsFor(BlurKernel kernel) {
  switch (kernel) {
    case BlurKernel::kAvx2:
      return 16;
    case BlurKernel::kAvx512:
      return 32;
    default:
      return 8;
  }
}

// One thread's working state, 64-byte aligned: a guard vector, one slot vector per byte of a row,
// then the carried registers of a band's sweeps.
class StateBuffer {
 public:
  StateBuffer(int width, int slots)
      : width_(width),
        slots_(slots),
        storage_(static_cast<std::size_t>(1 + 3 * width + kBand * kCarryVectors) * slots + 32) {
    auto address = reinterpret_cast<std::uintptr_t>(storage_.data()) + slots * 2;
    first_ = storage_.data() + ((64 - address % 64) % 64) / 2 + slots;
  }
  std::uint16_t* State() { return first_; }
  std::uint16_t* Carry() { return first_ + static_cast<std::size_t>(3 * width_) * slots_; }

 private:
  int width_;
  int slots_;
  std::vector<std::uint16_t> storage_;
  std::uint16_t* first_ = nullptr;
};

// Threads take groups in order; each group waits, band by band, for the rows of the one before
// it. A group is only ever taken by a running thread, so the chain cannot stall, however many
// of the pool's threads join in.
void RunGroups(Raster24& raster, const std::vector<int>& groupPasses, GroupRunner runner, int slots,
               int threads) {
  const int count = static_cast<int>(groupPasses.size());
  std::unique_ptr<std::atomic<int>[]> done(new std::atomic<int>[count]);
  for (int g = 0; g < count; ++g) done[g].store(0, std::memory_order_relaxed);
  std::vector<StateBuffer> buffers;
  for (int t = 0; t < threads; ++t) buffers.emplace_back(raster.Width(), slots);
  std::atomic<int> nextGroup{0};
  const std::atomic<bool>* cancel = ThisThreadCancelFlag();

  // Each part is one thread's working state; fewer threads only means less overlap.
  ThreadPool::Process().ParallelFor(threads, threads, [&](int thread) {
    for (int g = nextGroup.fetch_add(1); g < count; g = nextGroup.fetch_add(1)) {
      Group group{groupPasses[g], g > 0 ? &done[g - 1] : nullptr, &done[g], cancel};
      runner(raster, group, buffers[thread].State(), buffers[thread].Carry());
    }
  });
  CheckCancel();  // a cancelled raster is half blurred: nobody may take it for a result
}

}  // namespace

bool BlurKernelSupported(BlurKernel kernel) {
  switch (kernel) {
    case BlurKernel::kAvx2:
      return SimdTargetSupported(SimdTarget::kAvx2);
    case BlurKernel::kAvx512:
      return SimdTargetSupported(SimdTarget::kAvx512);
    default:
      return true;
  }
}

int BlurKernelPassesPerSweep(BlurKernel kernel) {
  return SlotsFor(kernel) - 1;
}

namespace {

// What one sweep of a kernel costs, in literal passes over the same raster (measured on x86-64
// with AVX-512: a sweep streams more state per pixel the wider its vectors are).
double SweepCost(BlurKernel kernel) {
  switch (kernel) {
    case BlurKernel::kPortable:
      return 1.8;
    case BlurKernel::kAvx2:
      return 2.0;
    case BlurKernel::kAvx512:
      return 3.0;
  }
  return 1.0;
}

}  // namespace

BlurPassesOptions ChooseBlurPassesOptions(const Raster24& raster, int passes) {
  // A second thread costs tens of microseconds to start; below ~64k pixels one sweep costs less.
  const long long pixels = static_cast<long long>(raster.Width()) * raster.Height();
  const int cores = LimitKernelThreads(ProcessorCount());
  // The kernel whose sweeps finish first: a wide kernel pays off only when its lanes are filled,
  // so a few passes run faster on narrower vectors or on two threads.
  BlurPassesOptions best;
  double bestCost = 0;
  for (BlurKernel kernel : {BlurKernel::kPortable, BlurKernel::kAvx2, BlurKernel::kAvx512}) {
    if (!BlurKernelSupported(kernel)) continue;
    const int perSweep = BlurKernelPassesPerSweep(kernel);
    const int groups = (std::max(passes, 1) + perSweep - 1) / perSweep;
    const int threads = pixels >= 65536 && groups >= 2 ? std::min(2, cores) : 1;
    const double cost = SweepCost(kernel) * ((groups + threads - 1) / threads);
    if (bestCost == 0 || cost <= bestCost) {
      best = {kernel, threads};
      bestCost = cost;
    }
  }
  return best;
}

void InternalBlurPassesWith(Raster24& raster, int passes, const BlurPassesOptions& options) {
  if (passes <= 0 || raster.Width() < 3 || raster.Height() < 3) return;
  // An instruction set the CPU lacks would crash the process; the portable kernel gives the
  // same bytes.
  const BlurKernel kernel =
      BlurKernelSupported(options.kernel) ? options.kernel : BlurKernel::kPortable;
  const int perSweep = BlurKernelPassesPerSweep(kernel);
  const int groups = (passes + perSweep - 1) / perSweep;
  // Equal groups: a sweep costs the same however many lanes carry a pass.
  std::vector<int> groupPasses(groups, passes / groups);
  for (int g = 0; g < passes % groups; ++g) ++groupPasses[g];
  const int threads = std::clamp(options.threads, 1, groups);
  RunGroups(raster, groupPasses, RunnerFor(kernel), SlotsFor(kernel), threads);
}

}  // namespace hazewright
