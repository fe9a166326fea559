// Work nobody waits for any more: decoders and kernels stop with CancelledError once the
// thread's work-cancel flag is set, also on the helper threads they start, and a batch's read
// cancel alone leaves decoding alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "imaging/blur_fast.h"
#include "imaging/blur_pass.h"
#include "imaging/codecs/codecs.h"
#include "imaging/error.h"
#include "imaging/file_io.h"
#include "imaging/gauss_blur.h"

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
