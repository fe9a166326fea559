// Single-frame GIF writer over giflib: adaptive palette, dithered indices, no transparency.
#include <gif_lib.h>

#include <memory>
#include <new>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "imaging/codecs/gif_quantize.h"

namespace hazewright {
namespace {

constexpr int kMaxGifSide = 65535;

[[noreturn]] void ThrowGifError(int code) {
  const char* text = GifErrorString(code);
  throw ImageError(text != nullptr ? text : "GIF image could not be written");
}

// giflib is C: nothing may unwind through it, so a failed append reports a short write.
int WriteToBytes(GifFileType* gif, const GifByteType* data, int length) {
  try {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
  } catch (...) {
    return 0;
  }
}

struct ColorMapFree {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// Closes the encoder if an error leaves before the regular close.
struct EncoderClose {
  void operator()(GifFileType* gif) const {
    int error = 0;
    EGifCloseFile(gif, &error);
  }
};

// GIF colour maps hold a power of two of at least two entries; the unused ones stay black.
std::unique_ptr<ColorMapObject, ColorMapFree> MakeColorMap(
    const std::vector<gif::PaletteColor>& palette) {
  int size = 2;
  while (size < static_cast<int>(palette.size())) size *= 2;
  std::vector<GifColorType> colors(size, GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < palette.size(); ++i)
    colors[i] = GifColorType{palette[i].r, palette[i].g, palette[i].b};
  std::unique_ptr<ColorMapObject, ColorMapFree> map(GifMakeMapObject(size, colors.data()));
  if (!map) throw std::bad_alloc();
  return map;
}

}  // namespace

Bytes EncodeGif(const Raster24& raster) {
  const int width = raster.Width();
  const int height = raster.Height();
  if (width > kMaxGifSide || height > kMaxGifSide) throw RasterTooLargeError(width, height);

  std::vector<gif::PaletteColor> palette = gif::BuildPalette(raster);
  const auto colorMap = MakeColorMap(palette);

  Bytes out;
  int error = 0;
  std::unique_ptr<GifFileType, EncoderClose> gif(EGifOpen(&out, WriteToBytes, &error));
  if (!gif) ThrowGifError(error);
  if (EGifPutScreenDesc(gif.get(), width, height, colorMap->BitsPerPixel, 0, colorMap.get()) ==
      GIF_ERROR)
    ThrowGifError(gif->Error);
  if (EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) == GIF_ERROR)
    ThrowGifError(gif->Error);

  gif::PaletteMapper mapper(std::move(palette), width);
  std::vector<GifPixelType> line(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    mapper.MapRow(raster.Row(y), line.data());
    if (EGifPutLine(gif.get(), line.data(), width) == GIF_ERROR) ThrowGifError(gif->Error);
  }
  // EGifCloseFile frees the handle whatever it returns.
  if (EGifCloseFile(gif.release(), &error) == GIF_ERROR) ThrowGifError(error);
  return out;
}

}  // namespace hazewright
