// Writes the fixed pictures that scripts/cross-test blurs on both CPUs, in every format we read.
// Made from a fixed seed by our own encoders, so the folder is the same on every run; the two
// builds then blur the very same files.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "imaging/base/raster.h"
#include "imaging/codecs/codecs.h"

namespace {

using hazewright::Bytes;
using hazewright::Raster24;
using hazewright::RgbaImage;

// xorshift32: the same noise on every machine.
std::uint32_t Next(std::uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Gradients with grain, a hard-edged block and saturated stripes: smooth areas, sharp edges and
// the clamps at 0 and 255, where a vector kernel's rounding or overflow would show first.
Raster24 Picture(int width, int height, std::uint32_t seed) {
  std::uint32_t state = seed;
  Raster24 raster(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = raster.Row(y);
    for (int x = 0; x < width; ++x) {
      const bool block = x > width / 3 && x < width / 2 && y > height / 4 && y < height * 3 / 4;
      const bool stripe = (x / 5) % 7 == 0;
      for (int c = 0; c < 3; ++c) {
        const int grain = static_cast<int>(Next(state) % 33) - 16;
        int value = (x * 255 / width + y * 255 / height * (c + 1) / 3) / 2 + 64 * c + grain;
        if (block) value = c == 1 ? 250 : 10;
        if (stripe) value = c == 0 ? 255 : 0;
        row[x * 3 + c] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
      }
    }
  }
  return raster;
}

// The picture as RGBA: opaque, or with an alpha ramp from transparent on the left edge to opaque
// two thirds across.
RgbaImage ToRgba(const Raster24& raster, bool ramp) {
  RgbaImage image{raster.Width(), raster.Height(), {}};
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* from = raster.Row(y) + x * 3;
      std::uint8_t* to = image.Row(y) + x * 4;
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      const int alpha = ramp ? x * 3 * 255 / (2 * image.width) : 255;
      to[3] = static_cast<std::uint8_t>(alpha > 255 ? 255 : alpha);
    }
  }
  return image;
}

bool Write(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cross_samples FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  struct Size {
    const char* name;
    int width;
    int height;
  };
  // Odd sides leave a remainder after every vector width; the large one is split among threads.
  const Size sizes[] = {{"small", 61, 43}, {"large", 523, 397}};
  bool ok = true;
  std::uint32_t seed = 2463534242u;
  for (const Size& size : sizes) {
    const Raster24 picture = Picture(size.width, size.height, seed++);
    const RgbaImage translucent = ToRgba(picture, true);
    const std::string base = folder + "/" + size.name;
    ok = Write(base + ".bmp", hazewright::EncodeBmp24(picture)) && ok;
    ok = Write(base + ".jpg", hazewright::EncodeJpeg(picture, {90, false})) && ok;
    ok = Write(base + ".png", hazewright::EncodePngRgb(picture)) && ok;
    ok = Write(base + ".gif", hazewright::EncodeGif(picture)) && ok;
    ok = Write(base + ".tif", hazewright::EncodeTiff(picture)) && ok;
    ok = Write(base + "-alpha.png", hazewright::EncodePngRgba(translucent)) && ok;
    ok = Write(base + ".webp", hazewright::EncodeWebp(ToRgba(picture, false))) && ok;
    ok = Write(base + "-alpha.webp", hazewright::EncodeWebp(translucent)) && ok;
  }
  if (!ok) std::fprintf(stderr, "cross_samples: cannot write into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
