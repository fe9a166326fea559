// libFuzzer target: the EXIF orientation readers on an arbitrary APP1 payload or EXIF chunk, and
// turning a small picture upright by whatever orientation they find.
#include <cstdlib>

#include "fuzz/fuzz_decode.h"
#include "imaging/codecs/orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hazewright;
  const int orientation = ExifOrientation(ByteSpan(data, size));
  if (orientation < 1 || orientation > 8) std::abort();
  // The same data as a WebP EXIF chunk, which may lack the "Exif\0\0" start.
  const int blockOrientation = ExifBlockOrientation(ByteSpan(data, size));
  if (blockOrientation < 1 || blockOrientation > 8) std::abort();
  RgbaImage image;
  image.width = 3;
  image.height = 2;
  image.rgba.assign(3 * 2 * 4, 7);
  const RgbaImage upright = ApplyOrientation(std::move(image), orientation);
  const bool turned = orientation >= 5;
  if (upright.width != (turned ? 2 : 3) || upright.height != (turned ? 3 : 2) ||
      upright.rgba.size() != 24)
    std::abort();
  return 0;
}
