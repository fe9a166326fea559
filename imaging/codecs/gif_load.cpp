// GIF reader over giflib: the first frame, placed at its offsets on the logical screen.
// Pixels outside the frame and the frame's transparent index get alpha 0; indices past the
// colour map show as opaque black.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/base/cancel.h"
#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"

namespace hazewright {
namespace {

constexpr char kNoImage[] = "GIF file contains no image";
constexpr char kNoColorMap[] = "GIF image has no color map";
constexpr char kBadSize[] = "GIF image size is not valid";

[[noreturn]] void ThrowGifError(int code) {
  const char* text = GifErrorString(code);
  throw ImageError(text != nullptr ? text : "GIF image is not valid");
}

struct MemorySource {
  ByteSpan data;
  std::size_t position = 0;
};

// A short count makes giflib report a read failure, which is what truncated data is.
int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
  auto* source = static_cast<MemorySource*>(gif->UserData);
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(length, 0)),
                                     source->data.size() - source->position);
  if (count > 0) std::memcpy(buffer, source->data.data() + source->position, count);
  source->position += count;
  return static_cast<int>(count);
}

struct DecoderClose {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, DecoderClose>;

// Skips an extension's sub-blocks, keeping its graphics control block if it is one.
void ReadExtension(GifFileType* gif, GraphicsControlBlock& control) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) ThrowGifError(gif->Error);
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    GraphicsControlBlock parsed;
    // A malformed control block carries no usable transparency; it is ignored.
    if (DGifExtensionToGCB(block[0], block + 1, &parsed) == GIF_OK) control = parsed;
  }
  while (block != nullptr)
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) ThrowGifError(gif->Error);
}

// Stored row number to picture row: interlaced frames store every 8th row from 0, every 8th
// from 4, every 4th from 2, then every 2nd from 1.
std::vector<int> RowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  constexpr int kStart[] = {0, 4, 2, 1};
  constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  return rows;
}

RgbaImage ReadFirstFrame(GifFileType* gif, const GraphicsControlBlock& control) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) ThrowGifError(gif->Error);
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (map == nullptr || map->Colors == nullptr) throw ImageError(kNoColorMap);
  CheckRasterSize(frame.Width, frame.Height, kBadSize);
  // A zero logical screen is read as "as large as the frame", as browsers do.
  std::int64_t screenWidth = gif->SWidth, screenHeight = gif->SHeight;
  if (screenWidth == 0 || screenHeight == 0) {
    screenWidth = std::int64_t{frame.Left} + frame.Width;
    screenHeight = std::int64_t{frame.Top} + frame.Height;
  }
  CheckRasterSize(screenWidth, screenHeight, kBadSize);

  // The frame is read first, into memory of its own size, so a damaged frame fails before the
  // screen's memory exists; the screen is then written once, pixel by pixel.
  const std::size_t frameWidth = static_cast<std::size_t>(frame.Width);
  Bytes indices(frameWidth * static_cast<std::size_t>(frame.Height));
  for (int frameRow : RowOrder(frame.Height, frame.Interlace)) {
    CheckCancel();
    if (DGifGetLine(gif, indices.data() + frameWidth * frameRow, frame.Width) == GIF_ERROR)
      ThrowGifError(gif->Error);
  }

  RgbaImage image;
  image.width = static_cast<int>(screenWidth);
  image.height = static_cast<int>(screenHeight);
  image.rgba.resize(static_cast<std::size_t>(screenWidth) * screenHeight * 4);
  const int transparent = control.TransparentColor;
  for (int y = 0; y < image.height; ++y) {
    CheckCancel();
    std::uint8_t* px = image.Row(y);
    const int frameRow = y - frame.Top;
    const bool rowInFrame = frameRow >= 0 && frameRow < frame.Height;
    const GifPixelType* line = rowInFrame ? indices.data() + frameWidth * frameRow : nullptr;
    for (int x = 0; x < image.width; ++x, px += 4) {
      const int frameX = x - frame.Left;
      const int index = rowInFrame && frameX >= 0 && frameX < frame.Width ? line[frameX] : -1;
      if (index < 0 || index == transparent) {
        std::memset(px, 0, 4);  // outside the frame or transparent
      } else if (index < map->ColorCount) {
        px[0] = map->Colors[index].Red;
        px[1] = map->Colors[index].Green;
        px[2] = map->Colors[index].Blue;
        px[3] = 255;
      } else {
        px[0] = px[1] = px[2] = 0;
        px[3] = 255;
      }
    }
  }
  return image;
}

}  // namespace

RgbaImage DecodeGif(ByteSpan data) {
  MemorySource source{data};
  int error = 0;
  GifHandle gif(DGifOpen(&source, ReadFromMemory, &error));
  if (!gif) ThrowGifError(error);
  // A claimed screen beyond the limits is refused before anything else is read.
  if (gif->SWidth > 0 && gif->SHeight > 0) CheckRasterSize(gif->SWidth, gif->SHeight, kBadSize);

  GraphicsControlBlock control{};
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) ThrowGifError(gif->Error);
    switch (type) {
      case EXTENSION_RECORD_TYPE:
        ReadExtension(gif.get(), control);
        break;
      case IMAGE_DESC_RECORD_TYPE:
        return ReadFirstFrame(gif.get(), control);
      case TERMINATE_RECORD_TYPE:
        throw ImageError(kNoImage);
      default:
        break;
    }
  }
}

}  // namespace hazewright
