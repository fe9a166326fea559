// What every decoder fuzz target checks: a clean ImageError or a picture whose buffer matches
// its sides, never a crash, a sanitizer report, a hang or a memory blow-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"

namespace hazewright {

template <typename Decode>
int FuzzDecode(const Decode& decode, const std::uint8_t* data, std::size_t size) {
  try {
    const RgbaImage image = decode(ByteSpan(data, size));
    const std::size_t expected =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
    // A picture that claims more pixels than its buffer holds would be read out of bounds by
    // every later step; abort so libFuzzer keeps the input.
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() != expected) std::abort();
  } catch (const ImageError&) {
  }
  return 0;
}

}  // namespace hazewright
