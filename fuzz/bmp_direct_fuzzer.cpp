// libFuzzer target: the internal engine's bitmap loading, whose plain 24-bit files are read from
// the file straight into the raster; arbitrary bytes go through a file as a user's would.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "imaging/base/error.h"
#include "imaging/engines/blur_image.h"
#include "imaging/io/file_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/hazewright-fuzz-" + std::to_string(::getpid()) + ".bmp";
  ::unlink(path.c_str());
  try {
    hazewright::PublishFile(path, hazewright::ByteSpan(data, size));
    const hazewright::Raster24 raster = hazewright::LoadPictureForBlur(path);
    if (raster.Width() <= 0 || raster.Height() <= 0 ||
        raster.Stride() < static_cast<std::size_t>(raster.Width()) * 3)
      std::abort();
  } catch (const hazewright::ImageError&) {
  }
  return 0;
}
