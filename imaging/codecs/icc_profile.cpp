// The soundness check of ICC profiles. A profile is copied into outputs byte for byte, and viewers
// trust it to say what the numbers mean; one that is cut short, describes other samples than RGB
// (grey and CMYK inputs come out as RGB) or is no image profile at all would make them show the
// copy wrongly, or make an encoder refuse it. The checks cover everything libpng's iCCP writer
// insists on, so a profile that passes never fails a PNG.
#include "imaging/codecs/icc_profile.h"

#include <cstdint>

namespace hazewright {
namespace {

constexpr std::size_t kHeaderBytes = 128;

std::uint32_t Be32(ByteSpan data, std::size_t at) {
  return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
         std::uint32_t{data[at + 2]} << 8 | data[at + 3];
}

constexpr std::uint32_t Signature(const char (&text)[5]) {
  return std::uint32_t(static_cast<unsigned char>(text[0])) << 24 |
         std::uint32_t(static_cast<unsigned char>(text[1])) << 16 |
         std::uint32_t(static_cast<unsigned char>(text[2])) << 8 |
         std::uint32_t(static_cast<unsigned char>(text[3]));
}

bool HeaderIsSound(ByteSpan profile) {
  if (Be32(profile, 0) != profile.size() || Be32(profile, 36) != Signature("acsp")) return false;
  const std::uint32_t deviceClass = Be32(profile, 12);
  if (deviceClass != Signature("scnr") && deviceClass != Signature("mntr") &&
      deviceClass != Signature("prtr") && deviceClass != Signature("spac"))
    return false;
  const std::uint32_t connection = Be32(profile, 20);
  return Be32(profile, 16) == Signature("RGB ") &&
         (connection == Signature("XYZ ") || connection == Signature("Lab ")) &&
         Be32(profile, 64) <= 3;  // perceptual, relative, saturation, absolute
}

bool TagsAreInside(ByteSpan profile) {
  const std::uint64_t size = profile.size();
  const std::uint64_t count = Be32(profile, kHeaderBytes);
  if (kHeaderBytes + 4 + 12 * count > size) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderBytes + 4 + static_cast<std::size_t>(12 * i);
    const std::uint64_t offset = Be32(profile, entry + 4);
    const std::uint64_t length = Be32(profile, entry + 8);
    if (offset > size || length > size - offset) return false;
  }
  return true;
}

}  // namespace

Bytes SoundIccProfile(ByteSpan profile) {
  if (profile.size() < kHeaderBytes + 4 || profile.size() > kMaxIccProfileBytes) return {};
  if (!HeaderIsSound(profile) || !TagsAreInside(profile)) return {};
  return Bytes(profile.begin(), profile.end());
}

}  // namespace hazewright
