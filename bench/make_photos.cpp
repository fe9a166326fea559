// Writes the batch comparison's input: deterministic photo-like JPEGs of 2 to 12 megapixels.
// Generated rather than shipped, so the repository carries no large binaries and every run
// measures the same pictures.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/base/raster.h"
#include "imaging/codecs/codecs.h"

namespace {

using hazewright::Raster24;

// xorshift32: a fixed, fast noise source so the files are identical on every machine.
std::uint32_t Next(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Smooth colour fields (sums of slow waves along each axis plus a product term, so the picture
// is not separable) with a little grain: it compresses about like a photograph does.
Raster24 PhotoLike(int width, int height, std::uint32_t seed) {
  std::uint32_t state = seed * 2654435761u + 1;
  auto uniform = [&state] { return (Next(state) >> 8) / 16777216.0; };
  std::vector<float> across[3], down[3];
  for (int c = 0; c < 3; ++c) {
    const double f1 = 1 + 5 * uniform(), f2 = 7 + 20 * uniform(), p = 6.28 * uniform();
    across[c].resize(width);
    down[c].resize(height);
    for (int x = 0; x < width; ++x) {
      const double t = static_cast<double>(x) / width;
      across[c][x] =
          static_cast<float>(std::sin(6.28 * f1 * t + p) + 0.2 * std::sin(6.28 * f2 * t));
    }
    for (int y = 0; y < height; ++y) {
      const double t = static_cast<double>(y) / height;
      down[c][y] =
          static_cast<float>(std::cos(6.28 * f1 * t * 0.7 + p) + 0.2 * std::sin(6.28 * f2 * t));
    }
  }
  Raster24 raster(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = raster.Row(y);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const float a = across[c][x], b = down[c][y];
        const int grain = static_cast<int>(Next(state) & 15) - 8;
        const int value = static_cast<int>(128 + 45 * a + 35 * b + 25 * a * b) + grain;
        row[x * 3 + c] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
      }
    }
  }
  return raster;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_photos FOLDER [COUNT [MIN_MP MAX_MP]]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int count = argc > 2 ? std::atoi(argv[2]) : 50;
  const double minMegapixels = argc > 4 ? std::atof(argv[3]) : 2;
  const double maxMegapixels = argc > 4 ? std::atof(argv[4]) : 12;
  for (int i = 0; i < count; ++i) {
    // Sizes spread evenly over the range (2..12 MP by default), 4:3, shuffled so neighbours
    // differ in size.
    const int slot = (i * 17) % count;
    const double megapixels =
        minMegapixels + (maxMegapixels - minMegapixels) * slot / (count > 1 ? count - 1 : 1);
    const int width = static_cast<int>(std::sqrt(megapixels * 1e6 * 4 / 3)) & ~1;
    const int height = static_cast<int>(megapixels * 1e6 / width) & ~1;
    const hazewright::Bytes jpeg =
        hazewright::EncodeJpeg(PhotoLike(width, height, i + 1), hazewright::JpegOptions{90, true});
    char name[32];
    std::snprintf(name, sizeof name, "/photo%03d.jpg", i);
    std::ofstream(folder + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()),
               static_cast<std::streamsize>(jpeg.size()));
  }
  return 0;
}
