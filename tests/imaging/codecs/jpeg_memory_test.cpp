// libjpeg's large memory for our own decoders and encoders comes from the buffer pool, gives the
// very pixels libjpeg's own manager gives, is all given back (also after an error), and leaves
// every other user of libjpeg in the process with libjpeg's own manager.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "imaging/base/buffers.h"
#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "tests/imaging/codecs/libjpeg_encode.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

// A progressive decoder keeps all coefficients: the luma plane alone is 2 MiB here, so it is
// pooled (kPooledBufferMinBytes).
constexpr int kWidth = 1024, kHeight = 1024;

std::size_t PooledRequests(const BufferPoolStats& stats) {
  return stats.blocksMapped + stats.blocksReused;
}

// A progressive colour JPEG of noise made with libjpeg alone, at libjpeg's default quality.
Bytes ProgressiveNoiseJpeg() {
  const Raster24 noise = NoiseRaster(kWidth, kHeight, 5);
  const Bytes pixels(noise.Data(), noise.Data() + noise.SizeBytes());  // rows without padding
  return MakeJpeg(kWidth, kHeight, JCS_EXT_BGR, 3, pixels, [](j_compress_ptr cinfo) {
    jpeg_set_quality(cinfo, 75, TRUE);
    jpeg_simple_progression(cinfo);
  });
}

// The RGBA pixels libjpeg decodes with its own memory manager, as libtiff or Qt would use it.
std::vector<std::uint8_t> LibjpegRgba(const Bytes& file) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  std::vector<std::uint8_t> rgba(std::size_t{cinfo.output_width} * cinfo.output_height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgba.data() + std::size_t{cinfo.output_scanline} * cinfo.output_width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return rgba;
}

class JpegLargeMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { TrimBufferPool(); }
  void TearDown() override { TrimBufferPool(); }
  const Bytes file_ = ProgressiveNoiseJpeg();
};

TEST_F(JpegLargeMemoryTest, ProgressiveDecodesOfABatchSharePooledCoefficientsAndMatchLibjpeg) {
  const std::vector<std::uint8_t> expected = LibjpegRgba(file_);
  const BufferPoolStats start = GetBufferPoolStats();
  for (int image = 0; image < 2; ++image) {
    SCOPED_TRACE(image == 0 ? "first image" : "second image");
    const BufferPoolStats before = GetBufferPoolStats();
    {
      const RgbaImage decoded = DecodeJpeg(file_);
      ASSERT_EQ(decoded.rgba.size(), expected.size());
      EXPECT_EQ(std::memcmp(decoded.rgba.data(), expected.data(), expected.size()), 0);
      // Beside the picture itself, the coefficients came from the pool...
      EXPECT_GE(PooledRequests(GetBufferPoolStats()) - PooledRequests(before), 2u);
    }
    // ...and went back to it once the decoder was done; the next image maps nothing new.
    EXPECT_EQ(GetBufferPoolStats().bytesInUse, start.bytesInUse);
    if (image == 1) {
      EXPECT_EQ(GetBufferPoolStats().blocksMapped, before.blocksMapped);
    }
  }
}

TEST_F(JpegLargeMemoryTest, ADecoderStoppedByAnErrorGivesItsMemoryBack) {
  const std::vector<std::uint8_t> truncated(file_.begin(), file_.begin() + file_.size() * 2 / 3);
  const BufferPoolStats before = GetBufferPoolStats();
  EXPECT_THROW(DecodeJpeg(truncated), ImageError);
  EXPECT_GT(PooledRequests(GetBufferPoolStats()), PooledRequests(before));
  EXPECT_EQ(GetBufferPoolStats().bytesInUse, before.bytesInUse);
}

TEST_F(JpegLargeMemoryTest, LibjpegsOtherUsersKeepItsOwnManager) {
  const BufferPoolStats before = GetBufferPoolStats();
  LibjpegRgba(file_);
  EXPECT_EQ(PooledRequests(GetBufferPoolStats()), PooledRequests(before));
}

}  // namespace
}  // namespace hazewright
