// Work nobody waits for any more: decoders, encoders and kernels stop with CancelledError once
// the thread's work-cancel flag is set, also on the helper threads they start, and a batch's read
// cancel alone leaves decoding alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "imaging/engines/jpeg_round_trip.h"
#include "imaging/io/file_io.h"
#include "imaging/kernels/blur_fast.h"
#include "imaging/kernels/blur_pass.h"
#include "imaging/kernels/gauss_blur.h"

namespace hazewright {
namespace {

Raster24 Picture() {
  Raster24 raster(300, 200);
  for (int y = 0; y < raster.Height(); ++y)
    for (int x = 0; x < raster.Width() * 3; ++x)
      raster.Row(y)[x] = static_cast<std::uint8_t>(x * 7 + y * 3);
  return raster;
}

struct Step {
  const char* name;
  std::function<void()> run;
};

std::vector<Step> Steps() {
  static const Raster24 picture = Picture();
  static const Bytes bmp = EncodeBmp24(picture);
  static const Bytes gif = EncodeGif(picture);
  static const Bytes jpeg = EncodeJpeg(picture, JpegOptions{});
  static const Bytes png = EncodePngRgb(picture);
  static const Bytes tiff = EncodeTiff(picture);
  static const Bytes webp = EncodeWebp(DecodeBmp(bmp));
  auto copy = [] {
    Raster24 raster(picture.Width(), picture.Height());
    for (int y = 0; y < raster.Height(); ++y)
      std::copy_n(picture.Row(y), picture.Width() * 3, raster.Row(y));
    return raster;
  };
  return {
      {"bmp", [] { DecodeBmp(bmp); }},
      {"bmp raster", [] { DecodeBmpOnWhite(bmp); }},
      {"gif", [] { DecodeGif(gif); }},
      {"jpeg", [] { DecodeJpeg(jpeg); }},
      {"jpeg raster", [] { DecodeJpegOnWhite(jpeg); }},
      {"png", [] { DecodePng(png); }},
      {"tiff", [] { DecodeTiff(tiff); }},
      {"webp", [] { DecodeWebp(webp); }},
      {"jpeg encoder", [] { EncodeJpeg(picture, JpegOptions{}); }},
      // Three bands, two of them on helper threads.
      {"jpeg round trip",
       [] {
         JpegRoundTripInBands(
             picture.Width(), picture.Height(),
             [](int top, int rows) {
               return EncodeJpegBgr(picture.Row(top), picture.Width(), rows, picture.Stride(),
                                    JpegOptions{});
             },
             3);
       }},
      {"one pass",
       [copy] {
         Raster24 raster = copy();
         InternalBlurPass(raster);
       }},
      // Several groups on two threads: the helper must stop too, or the join never returns.
      {"many passes",
       [copy] {
         Raster24 raster = copy();
         InternalBlurPassesWith(raster, 40, {BlurKernel::kPortable, 2});
       }},
      {"gaussian",
       [] {
         RgbaImage image = DecodeBmp(bmp);
         GaussianBlurBgra(image.rgba.data(), image.rgba.data(), image.width, image.height,
                          static_cast<std::size_t>(image.width) * 4, 8.0, {std::nullopt, 2});
       }},
      {"streaming gaussian",
       [] {
         RgbaImage image = DecodeBmp(bmp);
         StreamingGaussianBlur blur(image.rgba.data(), image.width, image.height,
                                    static_cast<std::size_t>(image.width) * 4, 8.0);
         for (int rows = 16; rows < image.height + 16; rows += 16) {
           blur.FilterArrivedRows(std::min(rows, image.height));
           blur.FinishRows(std::min(rows, image.height));
         }
       }},
  };
}

TEST(WorkCancelTest, DecodersAndKernelsStopOnceTheFlagIsSet) {
  for (const Step& step : Steps()) {
    SCOPED_TRACE(step.name);
    std::atomic<bool> cancel{true};
    {
      const ScopedWorkCancel scoped(&cancel);
      EXPECT_THROW(step.run(), CancelledError);
    }
    // The flag ends with its scope: the same work then runs to its end.
    EXPECT_NO_THROW(step.run());
    std::atomic<bool> clear{false};
    const ScopedWorkCancel scoped(&clear);
    EXPECT_NO_THROW(step.run());
  }
}

// A render the preview gives up halfway: the streaming blur stops at its next band of rows,
// in either pass, and what it had finished stays finished.
TEST(WorkCancelTest, StreamingGaussianStopsAtTheNextBandOnceTheFlagIsRaised) {
  const int width = 120, height = 200;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (bool rowPass : {true, false}) {
    SCOPED_TRACE(rowPass ? "row pass" : "column pass");
    std::vector<std::uint8_t> image(stride * height, 200);
    StreamingGaussianBlur blur(image.data(), width, height, stride, 3.0);
    std::atomic<bool> cancel{false};
    const ScopedWorkCancel scoped(&cancel);
    int finished = 0;
    for (int rows = 16; rows <= 96; rows += 16) {
      blur.FilterArrivedRows(rows);
      finished = blur.FinishRows(rows);
    }
    ASSERT_GT(finished, 0);
    const std::vector<std::uint8_t> before = image;
    cancel = true;
    if (rowPass) {
      EXPECT_THROW(blur.FilterArrivedRows(112), CancelledError);
    } else {
      EXPECT_THROW(blur.FinishRows(96), CancelledError);
    }
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + stride * finished, image.begin()));
  }
}

// Every band of a JPEG round trip looks at the caller's flag before it codes its rows, on the
// helper threads too: a cancelled preview starts no coding anywhere.
TEST(WorkCancelTest, NoBandOfAJpegRoundTripStartsOnceTheFlagIsSet) {
  const Raster24 picture = Picture();
  std::atomic<int> coded{0};
  const auto encode = [&](int top, int rows) {
    ++coded;
    return EncodeJpegBgr(picture.Row(top), picture.Width(), rows, picture.Stride(), JpegOptions{});
  };
  for (int bands : {1, 3}) {
    SCOPED_TRACE(bands);
    coded = 0;
    std::atomic<bool> cancel{true};
    const ScopedWorkCancel scoped(&cancel);
    EXPECT_THROW(JpegRoundTripInBands(picture.Width(), picture.Height(), encode, bands),
                 CancelledError);
    EXPECT_EQ(coded, 0);
  }
  // Raised while the bands code their rows, the flag stops the round trip there.
  std::atomic<bool> cancel{false};
  const ScopedWorkCancel scoped(&cancel);
  EXPECT_THROW(JpegRoundTripInBands(
                   picture.Width(), picture.Height(),
                   [&](int top, int rows) {
                     cancel = true;
                     return encode(top, rows);
                   },
                   3),
               CancelledError);
}

TEST(WorkCancelTest, ABatchReadCancelLeavesDecodingAndKernelsAlone) {
  // Images past their read finish when a batch is interrupted.
  std::atomic<bool> cancel{true};
  const ScopedReadCancel scoped(&cancel);
  for (const Step& step : Steps()) {
    SCOPED_TRACE(step.name);
    EXPECT_NO_THROW(step.run());
  }
}

}  // namespace
}  // namespace hazewright
