// Orientation: reading tag 0x0112 from EXIF data and turning decoded pixels upright, since a
// re-encoded copy loses the tag and would come out rotated.
#include "imaging/codecs/orientation.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace hazewright {
namespace {

// A bounds-checked reader over the TIFF structure that follows "Exif\0\0"; every read outside
// the block yields false instead of touching memory beyond it.
class TiffReader {
 public:
  TiffReader(ByteSpan tiff, bool bigEndian) : tiff_(tiff), bigEndian_(bigEndian) {}

  bool U16(std::size_t offset, std::uint32_t& value) const {
    if (offset > tiff_.size() || tiff_.size() - offset < 2) return false;
    const std::uint8_t* p = tiff_.data() + offset;
    value = bigEndian_ ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0];
    return true;
  }
  bool U32(std::size_t offset, std::uint32_t& value) const {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    if (!U16(offset, first) || !U16(offset + 2, second)) return false;
    value = bigEndian_ ? (first << 16) | second : (second << 16) | first;
    return true;
  }

 private:
  ByteSpan tiff_;
  bool bigEndian_;
};

constexpr std::uint32_t kOrientationTag = 0x0112;
constexpr std::uint32_t kTypeShort = 3;

constexpr std::uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};

bool StartsWithExifId(ByteSpan data) {
  return data.size() >= sizeof kExifId && std::memcmp(data.data(), kExifId, sizeof kExifId) == 0;
}

// The orientation entry of IFD0 in the TIFF structure of an EXIF block; 1 (as stored) for
// anything but a well-formed entry.
int TiffOrientation(ByteSpan tiff) {
  if (tiff.size() < 8) return 1;
  bool bigEndian = false;
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    bigEndian = true;
  } else if (!(tiff[0] == 'I' && tiff[1] == 'I')) {
    return 1;
  }
  TiffReader reader(tiff, bigEndian);
  std::uint32_t magic = 0;
  std::uint32_t ifdOffset = 0;
  std::uint32_t entryCount = 0;
  if (!reader.U16(2, magic) || magic != 42 || !reader.U32(4, ifdOffset) ||
      !reader.U16(ifdOffset, entryCount))
    return 1;
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    std::size_t entry = std::size_t{ifdOffset} + 2 + std::size_t{i} * 12;
    std::uint32_t tag = 0;
    std::uint32_t type = 0;
    std::uint32_t count = 0;
    std::uint32_t value = 0;
    if (!reader.U16(entry, tag) || !reader.U16(entry + 2, type) || !reader.U32(entry + 4, count) ||
        !reader.U16(entry + 8, value))
      return 1;
    if (tag != kOrientationTag) continue;
    if (type != kTypeShort || count != 1 || value < 1 || value > 8) return 1;
    return static_cast<int>(value);
  }
  return 1;
}

}  // namespace

int ExifOrientation(ByteSpan app1) {
  if (!StartsWithExifId(app1)) return 1;
  return TiffOrientation(app1.subspan(sizeof kExifId));
}

int ExifBlockOrientation(ByteSpan exif) {
  return TiffOrientation(StartsWithExifId(exif) ? exif.subspan(sizeof kExifId) : exif);
}

// Orientation n says how the stored picture must be turned to stand upright. Each of the eight
// is a mirror of the stored x and/or y followed, for 5 to 8, by swapping the axes.
RgbaImage ApplyOrientation(RgbaImage image, int orientation) {
  struct Turn {
    bool flipX, flipY, swapAxes;
  };
  static constexpr Turn kTurns[9] = {{},
                                     {false, false, false},
                                     {true, false, false},
                                     {true, true, false},
                                     {false, true, false},
                                     {false, false, true},
                                     {false, true, true},
                                     {true, true, true},
                                     {true, false, true}};
  if (orientation < 2 || orientation > 8) return image;
  const Turn turn = kTurns[orientation];
  const int w = image.width;
  const int h = image.height;
  RgbaImage out;
  out.width = turn.swapAxes ? h : w;
  out.height = turn.swapAxes ? w : h;
  out.rgba.resize(image.rgba.size());  // every pixel is moved
  out.icc = std::move(image.icc);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = image.Row(y);
    const int fy = turn.flipY ? h - 1 - y : y;
    for (int x = 0; x < w; ++x, src += 4) {
      const int fx = turn.flipX ? w - 1 - x : x;
      const int dx = turn.swapAxes ? fy : fx;
      const int dy = turn.swapAxes ? fx : fy;
      std::memcpy(out.Row(dy) + static_cast<std::size_t>(dx) * 4, src, 4);
    }
  }
  return out;
}

}  // namespace hazewright
