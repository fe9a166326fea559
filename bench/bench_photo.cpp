// The benchmarks' shared photo-like JPEG.
#include "bench/bench_photo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>

#include "imaging/base/raster.h"
#include "imaging/codecs/codecs.h"

namespace hazewright {

std::string WriteBenchPhoto(const std::string& folder) {
  constexpr int kWidth = 4000;
  constexpr int kHeight = 3000;
  Raster24 r(kWidth, kHeight);
  // The fixed seed gives every run the same pixels, and so the same JPEG bytes to time.
  std::mt19937 rng(1);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = r.Row(y) + x * 3;
      // rng() % 24 lies in 0..23, so the grain runs from -12 to +11.
      const int grain = static_cast<int>(rng() % 24) - 12;
      // Red follows a sine across x and green a cosine down y, each 28..228 before grain; the
      // clamp keeps grain from leaving 0..255.
      p[0] = static_cast<std::uint8_t>(
          std::clamp(128 + int(100 * std::sin(x * 0.003)) + grain, 0, 255));
      p[1] = static_cast<std::uint8_t>(
          std::clamp(128 + int(100 * std::cos(y * 0.004)) + grain, 0, 255));
      // Blue rises along the diagonal: (0 + 0) / 28 = 0 at the top left, (3999 + 2999) / 28 = 249
      // at the bottom right.
      p[2] = static_cast<std::uint8_t>(std::clamp((x + y) / 28 + grain, 0, 255));
    }
  const Bytes jpeg = EncodeJpeg(r, JpegOptions{});
  const std::string file = folder + "/photo.jpg";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  return file;
}

}  // namespace hazewright
