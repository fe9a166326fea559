// libFuzzer target: format sniffing, then the decoder the sniffed format names, as the Gaussian
// engine reads files whatever their names.
#include "fuzz/fuzz_decode.h"

namespace hazewright {
namespace {

RgbaImage DecodeSniffed(ByteSpan data) {
  switch (SniffFormat(data)) {
    case SniffedFormat::kPng:
      return DecodePng(data);
    case SniffedFormat::kJpeg:
      return DecodeJpeg(data);
    case SniffedFormat::kWebp:
      return DecodeWebp(data);
    case SniffedFormat::kGif:
      return DecodeGif(data);
    case SniffedFormat::kBmp:
      return DecodeBmp(data);
    case SniffedFormat::kIco:
      return DecodeIco(data);
    case SniffedFormat::kWbmp:
      return DecodeWbmp(data);
    case SniffedFormat::kUnknown:
      break;
  }
  throw ImageError("unknown format");
}

}  // namespace
}  // namespace hazewright

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return hazewright::FuzzDecode(hazewright::DecodeSniffed, data, size);
}
