// Reused buffers carry nothing from one image to the next: an image blurred after another gives
// the very bytes it gives alone, in every format and both engines, one at a time or in a batch.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/base/buffers.h"
#include "imaging/codecs/codecs.h"
#include "imaging/engines/blur_image.h"
#include "imaging/engines/skia_engine.h"
#include "imaging/io/file_io.h"
#include "imaging/run/batch.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

namespace fs = std::filesystem;

// Large enough that every buffer of both pictures comes from the pool (over 1 MiB), of odd
// widths so rows have padding, and the second one smaller so it lands in the first one's blocks.
constexpr int kBigWidth = 1001, kBigHeight = 701;
constexpr int kWidth = 733, kHeight = 611;

// Half transparent, so the flattening and the premultiplied surface see real alpha.
RgbaImage TranslucentNoise(int width, int height, unsigned seed) {
  const Raster24 noise = NoiseRaster(width, height, seed);
  RgbaImage image{width, height, Bytes(static_cast<std::size_t>(width) * height * 4, 0)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = image.Row(y) + 4 * x;
      std::memcpy(p, noise.Row(y) + 3 * x, 3);
      p[3] = x < width / 2 ? 255 : static_cast<std::uint8_t>(noise.Row(y)[3 * x] / 2);
    }
  }
  return image;
}

struct Case {
  const char* name;
  Engine engine;
  int intensity;
  Bytes (*encode)(int width, int height, unsigned seed);
};

Bytes Bmp(int w, int h, unsigned seed) {
  return EncodeBmp24(NoiseRaster(w, h, seed));
}
Bytes Jpeg(int w, int h, unsigned seed) {
  return EncodeJpeg(NoiseRaster(w, h, seed), JpegOptions{});
}
Bytes Png(int w, int h, unsigned seed) {
  return EncodePngRgba(TranslucentNoise(w, h, seed));
}
Bytes Gif(int w, int h, unsigned seed) {
  return EncodeGif(NoiseRaster(w, h, seed));
}
Bytes Tiff(int w, int h, unsigned seed) {
  return EncodeTiff(NoiseRaster(w, h, seed));
}
Bytes Webp(int w, int h, unsigned seed) {
  return EncodeWebp(TranslucentNoise(w, h, seed));
}

const char* ExtensionOf(const Case& c) {
  if (c.encode == Bmp) return ".bmp";
  if (c.encode == Jpeg) return ".jpg";
  if (c.encode == Png) return ".png";
  if (c.encode == Gif) return ".gif";
  if (c.encode == Tiff) return ".tif";
  return ".webp";
}

const Case kCases[] = {
    {"internal bmp", Engine::kInternal, 3, Bmp},   {"internal jpeg", Engine::kInternal, 2, Jpeg},
    {"internal png", Engine::kInternal, 1, Png},   {"internal gif", Engine::kInternal, 1, Gif},
    {"internal tiff", Engine::kInternal, 2, Tiff}, {"gaussian jpeg", Engine::kSkia, 4, Jpeg},
    {"gaussian png", Engine::kSkia, 3, Png},       {"gaussian webp", Engine::kSkia, 2, Webp},
};

class BufferReuseTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    data_ = root_ + "/data/";
    fs::create_directory(data_);
  }
  void TearDown() override {
    TrimBufferPool();
    ScratchFolderTest::TearDown();
  }

  // Blurs input into a folder of its own and returns the file written.
  Bytes Blur(const std::string& input, const Case& c, const std::string& folder) {
    fs::create_directories(folder);
    const ImageJob job{input, folder, c.engine, c.intensity};
    return ReadFileBytes(BlurOneImage(job, data_));
  }

  std::string data_;
};

TEST_F(BufferReuseTest, AnImageAfterAnotherComesOutAsItDoesAlone) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string ext = ExtensionOf(c);
    const std::string first = In(std::string("first") + ext, c.encode(kBigWidth, kBigHeight, 11));
    const std::string second = In(std::string("second") + ext, c.encode(kWidth, kHeight, 12));

    // Alone: the pool starts empty, so all its memory is fresh from the system.
    TrimBufferPool();
    const Bytes alone = Blur(second, c, out_ + c.name + "/alone");

    // After the first image, whose pixels now fill the blocks the second one is given.
    TrimBufferPool();
    const BufferPoolStats before = GetBufferPoolStats();
    Blur(first, c, out_ + c.name + "/after");
    const Bytes after = Blur(second, c, out_ + c.name + "/after");
    // Streamed JPEG to JPEG holds only a ring of rows and the encoded file, both below the
    // pool's threshold at this size; every other road reuses the first image's blocks.
    if (c.engine != Engine::kSkia || c.encode != Jpeg) {
      EXPECT_GT(GetBufferPoolStats().blocksReused, before.blocksReused) << "nothing was reused";
    }
    EXPECT_TRUE(after == alone) << "the output depends on the image before it";
  }
}

// Two workers take turns with the same blocks; every output must equal the one made alone.
TEST_F(BufferReuseTest, ParallelBatchOutputsEqualSingleRuns) {
  std::vector<ImageJob> jobs;
  std::vector<Bytes> expected;
  for (const Case& c : kCases) {
    const std::string ext = ExtensionOf(c);
    for (unsigned seed : {21u, 22u}) {
      const int width = seed == 21 ? kBigWidth : kWidth;
      const int height = seed == 21 ? kBigHeight : kHeight;
      const std::string name = std::string(c.name) + std::to_string(seed);
      const std::string input = In(name + ext, c.encode(width, height, seed));
      TrimBufferPool();
      expected.push_back(Blur(input, c, out_ + "single/" + name));
      jobs.push_back({input, out_ + "batch/" + name, c.engine, c.intensity});
      fs::create_directories(jobs.back().saveFolder);
    }
  }
  TrimBufferPool();
  ParallelBatchOptions options;
  options.parallel = 2;
  const BatchReport report = RunBatchParallel(jobs, data_, options);
  ASSERT_TRUE(report.failures.empty()) << report.failures.front().message;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_TRUE(ReadFileBytes(report.outputs[i]) == expected[i]) << jobs[i].input;
  }
}

}  // namespace
}  // namespace hazewright
