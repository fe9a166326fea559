// The banded JPEG round trip gives exactly the whole image's decoded pixels, for both encoders
// and for any height, band count and width, MCU-aligned or not.
#include "imaging/engines/jpeg_round_trip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "tests/imaging/imaging_fixture.h"

namespace hazewright {
namespace {

// Bytes of a BGRX copy of raster, as the Gaussian engine holds its pixels.
std::vector<std::uint8_t> Bgrx(const Raster24& raster) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(raster.Width()) * raster.Height() * 4);
  for (int y = 0; y < raster.Height(); ++y)
    for (int x = 0; x < raster.Width(); ++x) {
      std::memcpy(&out[(static_cast<std::size_t>(y) * raster.Width() + x) * 4],
                  raster.Row(y) + x * 3, 3);
      out[(static_cast<std::size_t>(y) * raster.Width() + x) * 4 + 3] = 0xFF;
    }
  return out;
}

TEST(JpegRoundTripInBands, EqualsTheWholeImagesRoundTrip) {
  for (int width : {1, 17, 48, 131}) {
    for (int height : {1, 15, 16, 17, 64, 127, 128, 129, 250, 513}) {
      const Raster24 raster =
          NoiseRaster(width, height, static_cast<unsigned>(width * 1000 + height));
      const std::vector<std::uint8_t> bgrx = Bgrx(raster);
      const std::size_t bgrxStride = static_cast<std::size_t>(width) * 4;
      // The internal engine's encoder (3 bytes, quality 90) and the Gaussian engine's (4 bytes,
      // quality 100); the bands use standard Huffman tables where the whole image has optimised.
      const RgbaImage wholeBgr = DecodeJpeg(EncodeJpeg(raster, JpegOptions{90, false}));
      const RgbaImage wholeBgrx = DecodeJpeg(
          EncodeJpegBgrx(bgrx.data(), width, height, bgrxStride, JpegOptions{100, true}));
      for (int bands : {2, 3, 5, 64}) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height << " in " << bands);
        const RgbaImage bgr = JpegRoundTripInBands(
            width, height,
            [&](int top, int rows) {
              return EncodeJpegBgr(raster.Row(top), width, rows, raster.Stride(),
                                   JpegOptions{90, false});
            },
            bands);
        ASSERT_EQ(bgr.width, width);
        ASSERT_EQ(bgr.height, height);
        ASSERT_TRUE(bgr.rgba == wholeBgr.rgba);
        const RgbaImage fromBgrx = JpegRoundTripInBands(
            width, height,
            [&](int top, int rows) {
              return EncodeJpegBgrx(bgrx.data() + bgrxStride * static_cast<std::size_t>(top), width,
                                    rows, bgrxStride, JpegOptions{100, false});
            },
            bands);
        ASSERT_TRUE(fromBgrx.rgba == wholeBgrx.rgba);
      }
    }
  }
}

TEST(JpegRoundTripInBands, AnEncoderErrorReachesTheCaller) {
  const auto failing = [](int top, int rows) -> Bytes {
    if (top > 0) throw ImageError("JPEG error #42");
    return EncodeJpeg(NoiseRaster(8, rows, 1), JpegOptions{});
  };
  try {
    JpegRoundTripInBands(8, 512, failing, 4);
    FAIL() << "no error";
  } catch (const ImageError& e) {
    EXPECT_STREQ(e.what(), "JPEG error #42");
  }
}

}  // namespace
}  // namespace hazewright
