// Recognising an image format from the first bytes of its data, whatever the file is named.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"

namespace hazewright {
namespace {

bool StartsWith(ByteSpan data, const char* magic, std::size_t length, std::size_t at = 0) {
  return data.size() >= at + length && std::memcmp(data.data() + at, magic, length) == 0;
}

// A multi-byte WBMP integer of at most 3 bytes (enough for any side we accept); -1 otherwise.
std::int64_t WbmpInteger(ByteSpan data, std::size_t& pos) {
  std::int64_t value = 0;
  for (int i = 0; i < 3 && pos < data.size(); ++i) {
    const std::uint8_t byte = data[pos++];
    value = value << 7 | (byte & 0x7F);
    if ((byte & 0x80) == 0) return value;
  }
  return -1;
}

bool IsIco(ByteSpan data) {
  if (!StartsWith(data, "\0\0\1\0", 4) || data.size() < 6) return false;
  const std::size_t count = data[4] | data[5] << 8;
  return count >= 1 && data.size() >= 6 + 16 * count;
}

// WBMP has no magic number, so everything must fit: type 0, fixed header 0, sides within the
// size limits, and exactly as many bitmap bytes as the sides call for.
bool IsWbmp(ByteSpan data) {
  if (data.size() < 4 || data[0] != 0 || data[1] != 0) return false;
  std::size_t pos = 2;
  const std::int64_t width = WbmpInteger(data, pos);
  const std::int64_t height = WbmpInteger(data, pos);
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  const std::int64_t bitmapBytes = (width + 7) / 8 * height;
  return static_cast<std::int64_t>(data.size() - pos) == bitmapBytes;
}

}  // namespace

SniffedFormat SniffFormat(ByteSpan data) {
  if (StartsWith(data, "\x89PNG\r\n\x1a\n", 8)) return SniffedFormat::kPng;
  if (StartsWith(data, "\xFF\xD8\xFF", 3)) return SniffedFormat::kJpeg;
  if (StartsWith(data, "RIFF", 4) && StartsWith(data, "WEBP", 4, 8)) return SniffedFormat::kWebp;
  if (StartsWith(data, "GIF87a", 6) || StartsWith(data, "GIF89a", 6)) return SniffedFormat::kGif;
  if (StartsWith(data, "BM", 2)) return SniffedFormat::kBmp;
  if (IsIco(data)) return SniffedFormat::kIco;
  if (IsWbmp(data)) return SniffedFormat::kWbmp;
  return SniffedFormat::kUnknown;
}

}  // namespace hazewright
