// Helpers shared by the imaging tests: allocation probe, noise rasters, damage, scratch folders.
#include "tests/imaging/imaging_fixture.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "imaging/base/buffers.h"
#include "imaging/base/error.h"

#if defined(__SANITIZE_ADDRESS__)
// From the AddressSanitizer runtime; GCC ships no header declaring it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace hazewright {

#if defined(__SANITIZE_ADDRESS__)
namespace {

// watching gates the malloc hook, which stays installed; largest keeps the biggest size seen while
// it is on.
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};
void OnMalloc(const volatile void*, std::size_t size) {
  if (!watching) return;
  std::size_t seen = largest;
  // The hook may run on any thread; a failed compare_exchange_weak reloads seen, so the loop ends
  // once largest already holds at least size.
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
}
// The free hook does nothing; it is passed only because the install call takes both hooks.
void OnFree(const volatile void*) {}

}  // namespace

std::size_t LargestAllocationDuring(const std::function<void()>& call) {
  // The static local installs the hooks once, on the first call, and later calls reuse them.
  static const int installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
  (void)installed;
  // Large buffers are mapped by the buffer pool, out of the malloc hooks' sight.
  auto result = [&] {
    // Watching is switched off before reading, and the result is the larger of the hook's record
    // and the pool's largest request.
    watching = false;
    return std::max<std::size_t>(largest, GetBufferPoolStats().largestRequest);
  };
  // Both records are cleared before watching starts, so nothing from earlier work counts.
  largest = 0;
  ResetLargestBufferRequest();
  watching = true;
  try {
    call();
  } catch (...) {
    // On an exception, watching stops as well before the exception is rethrown.
    result();
    throw;
  }
  return result();
}
#endif

void ExpectLargestAllocationBelow(const std::function<void()>& call, std::size_t limit) {
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(LargestAllocationDuring(call), limit);
#else
  // Without the sanitizer hooks, only the buffer pool's largest request is checked.
  ResetLargestBufferRequest();
  call();
  EXPECT_LT(GetBufferPoolStats().largestRequest, limit);
#endif
}

namespace {

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in bytes; -1 if absent.
std::int64_t StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind(key, 0) == 0 tests for a prefix; stoll skips the spaces and stops at " kB", so "VmRSS:
    // 1234 kB" gives 1234 * 1024 = 1263616 bytes.
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(key.size())) * 1024;
  }
  return -1;
}

// Writing 5 resets the peak resident size (VmHWM) to the present one.
bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  // The stream converts to false when /proc/self/clear_refs cannot be opened or written.
  return static_cast<bool>(clear);
}

}  // namespace

std::int64_t PeakResidentGrowthDuring(const std::function<void()>& call) {
  // Cached blocks would hide fresh memory being touched; start from an empty pool.
  TrimBufferPool();
  // Where the peak cannot be reset, call still runs once and the result is -1 instead of a
  // measurement.
  if (!ResetPeakResident()) {
    call();
    return -1;
  }
  const std::int64_t start = StatusBytes("VmRSS:");
  call();
  const std::int64_t peak = StatusBytes("VmHWM:");
  // Growth is the peak minus the starting resident size, clamped at 0: start 100 MB and peak 130
  // MB give 30 MB; a missing line gives -1.
  return start < 0 || peak < 0 ? -1 : std::max<std::int64_t>(0, peak - start);
}

void ExpectTouchedMemoryBelow(const std::function<void()>& call, std::size_t limit) {
  // ImageError is swallowed inside the measured call, so failing inputs are measured the same way
  // as successful ones.
  const std::int64_t growth = PeakResidentGrowthDuring([&] {
    try {
      call();
    } catch (const ImageError&) {
    }
  });
  // A -1 growth means unmeasurable, and the check is skipped.
  if (growth >= 0) {
    EXPECT_LT(growth, static_cast<std::int64_t>(limit)) << "bytes touched";
  }
}

std::string DecodeErrorOf(const std::function<void()>& decode) {
  try {
    decode();
  } catch (const RasterTooLargeError& e) {
    return std::string(kTooLargePrefix) + e.what();
  } catch (const ImageError& e) {
    return e.what();
  }
  return kDecoded;
}

void ExpectPixels(const RgbaImage& image, int width, int height,
                  const std::function<std::array<std::uint8_t, 4>(int, int)>& expected,
                  int tolerance) {
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = image.Row(y) + 4 * x;
      const std::array<std::uint8_t, 4> e = expected(x, y);
      // ASSERT_NEAR returns from the function at the first channel out of tolerance, so at most
      // one pixel is reported.
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(p[c], e[c], tolerance)
            << "pixel (" << x << ", " << y << ") channel " << c << ": got " << +p[0] << "," << +p[1]
            << "," << +p[2] << "," << +p[3] << " want " << +e[0] << "," << +e[1] << "," << +e[2]
            << "," << +e[3];
    }
}

Raster24 NoiseRaster(int width, int height, unsigned seed) {
  Raster24 r(width, height);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 3; ++x) r.Row(y)[x] = static_cast<std::uint8_t>(rng());
  return r;
}

Bytes Damaged(const Bytes& good, std::mt19937& rng) {
  Bytes damaged = good;
  // One to four writes are made; their positions may coincide and a written byte may equal the old
  // one.
  const int flips = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < flips; ++i)
    damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
  return damaged;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void ScratchFolderTest::SetUp() {
  char tmpl[] = "/tmp/hw-imaging-XXXXXX";
  // mkdtemp replaces the Xs in tmpl in place with a unique new folder; a failed ASSERT here ends
  // the test before root_ is set.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  root_ = tmpl;
  out_ = root_ + "/out/";
  // out_ ends in a slash, so tests append file names directly.
  std::filesystem::create_directory(out_);
}

void ScratchFolderTest::TearDown() {
  // root_ stays empty when SetUp failed, and then nothing is removed.
  if (!root_.empty()) std::filesystem::remove_all(root_);
}

std::string ScratchFolderTest::In(const std::string& name, ByteSpan bytes) const {
  std::string path = root_ + "/" + name;
  // The stream is binary so bytes are written unchanged; the temporary closes the file before the
  // path is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace hazewright
