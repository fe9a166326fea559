// libFuzzer target: the TIFF decoder on arbitrary bytes.
#include "fuzz/fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return hazewright::FuzzDecode(hazewright::DecodeTiff, data, size);
}
