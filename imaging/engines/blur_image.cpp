// The "Internal" engine's per-image pipeline.
#include "imaging/engines/blur_image.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "imaging/io/file_io.h"
#include "imaging/io/unique_name.h"
#include "imaging/kernels/blur_pass.h"

namespace hazewright {
namespace {

// A decoder of the work raster, which also hands over the file's ICC profile (none for formats
// that are written without one).
using Decoder = Raster24 (*)(ByteSpan, Bytes* icc);

Raster24 BmpOnWhite(ByteSpan data, Bytes*) {
  return DecodeBmpOnWhite(data);
}
Raster24 JpegOnWhite(ByteSpan data, Bytes* icc) {
  return DecodeJpegOnWhite(data, icc);
}
Raster24 PngOnWhite(ByteSpan data, Bytes* icc) {
  RgbaImage image = DecodePng(data);
  *icc = std::move(image.icc);
  return FlattenOnWhite(image);
}
Raster24 GifOnWhite(ByteSpan data, Bytes*) {
  return FlattenOnWhite(DecodeGif(data));
}
Raster24 TiffOnWhite(ByteSpan data, Bytes* icc) {
  RgbaImage image = DecodeTiff(data);
  *icc = std::move(image.icc);
  return FlattenOnWhite(image);
}

// Only formats that also have an encoder are accepted, so every accepted image yields a file.
Decoder DecoderForExtension(const std::string& lowerExtension) {
  switch (FormatCodeForExtension(lowerExtension)) {
    case kFormatBmp:
      return BmpOnWhite;
    case kFormatJpeg:
      return JpegOnWhite;
    case kFormatTiff:
      return TiffOnWhite;
    case kFormatPng:
      return PngOnWhite;
    case kFormatGif:
      return GifOnWhite;
    default:
      return nullptr;
  }
}

// A plain 24-bit bitmap (the usual kind, and what the round trip writes) read from the file
// straight into the work raster's rows: no copy of the file between, which for a 12-megapixel
// picture is 36 MB of fresh memory. Gives nothing for any other kind of bitmap or any surprise
// (a short file, a size out of bounds), which the general decoder then reads and reports.
std::optional<Raster24> ReadPlainBitmap(const std::string& input) {
  InputFile file;
  std::array<std::uint8_t, kBmp24HeaderBytes> header;
  const std::span<std::uint8_t> headerPiece[] = {header};
  if (!file.Open(input) || !file.ReadAt(0, headerPiece)) return std::nullopt;
  const std::optional<Bmp24Layout> layout = PlainBmp24Layout(header);
  if (!layout) return std::nullopt;
  // A file too short for its rows is left to the decoder, which refuses it having read only
  // those bytes: a damaged header must not cost the memory of the picture it claims.
  const std::uint64_t rowsBytes = std::uint64_t{Raster24::StrideFor(layout->width)} *
                                  static_cast<std::uint64_t>(layout->height);
  if (file.Size() < kBmp24HeaderBytes + rowsBytes) return std::nullopt;
  Raster24 raster = Raster24::ForOverwrite(layout->width, layout->height);
  std::vector<std::span<std::uint8_t>> pieces;
  pieces.reserve(static_cast<std::size_t>(layout->height));
  for (int row = 0; row < layout->height; ++row) {
    const int y = layout->topDown ? row : layout->height - 1 - row;
    pieces.emplace_back(raster.Row(y), raster.Stride());
  }
  if (!file.ReadAt(kBmp24HeaderBytes, pieces)) return std::nullopt;
  return raster;
}

// The input decoded and drawn onto white, as the 24-bit work raster; its ICC profile to icc.
Raster24 LoadPicture(const std::string& input, const std::string& lowerExtension, Bytes* icc) {
  if (FormatCodeForExtension(lowerExtension) == kFormatBmp) {
    if (std::optional<Raster24> raster = ReadPlainBitmap(input)) return *std::move(raster);
  }
  Decoder decode = DecoderForExtension(lowerExtension);
  if (decode == nullptr) {
    // The message names the extension as the user wrote it, without its dot.
    std::string ext = input.substr(input.size() - lowerExtension.size());
    throw ImageError("Unknown picture file extension (." + ext.substr(ext.empty() ? 0 : 1) + ")",
                     ErrorKind::kUnsupported);
  }
  const Bytes bytes = ReadFileBytes(input);
  try {
    return decode(bytes, icc);
  } catch (const RasterTooLargeError& e) {
    ThrowTooLargeFor(input, e);
  }
}

// The bytes of EncodeBmp24(raster) as pieces of the raster's own memory: the header, then each
// row from the bottom up with its zero padding. header must outlive the pieces.
std::vector<ByteSpan> BitmapPieces(const Raster24& raster,
                                   const std::array<std::uint8_t, kBmp24HeaderBytes>& header) {
  static constexpr std::uint8_t kZeros[4] = {};
  const std::size_t rowBytes = static_cast<std::size_t>(raster.Width()) * 3;
  const std::size_t padding = raster.Stride() - rowBytes;
  std::vector<ByteSpan> pieces;
  pieces.reserve(1 + 2 * static_cast<std::size_t>(raster.Height()));
  pieces.emplace_back(header);
  for (int y = raster.Height() - 1; y >= 0; --y) {
    pieces.emplace_back(raster.Row(y), rowBytes);
    if (padding > 0) pieces.emplace_back(kZeros, padding);
  }
  return pieces;
}

// Writes the raster to the temporary file as the bytes of EncodeBmp24, straight from its rows.
void WriteBitmap(TempFile& temp, const Raster24& raster) {
  const auto header = Bmp24Header(raster);
  temp.Write(BitmapPieces(raster, header));
}

// Reads the temporary file back as the blur raster. When it holds what WriteBitmap wrote for a
// raster of this size, as it always should, its rows go straight back into raster's memory:
// decoding that bitmap would give these very pixels. Anything else is decoded as a bitmap.
Raster24 ReadBitmapBack(const TempFile& temp, Raster24 raster) {
  std::array<std::uint8_t, kBmp24HeaderBytes> header;
  std::vector<std::span<std::uint8_t>> pieces;
  pieces.reserve(1 + static_cast<std::size_t>(raster.Height()));
  pieces.emplace_back(header);
  for (int y = raster.Height() - 1; y >= 0; --y)
    pieces.emplace_back(raster.Row(y), raster.Stride());
  if (temp.ReadExactly(pieces) && header == Bmp24Header(raster)) return raster;
  raster = Raster24();
  return DecodeBmpOnWhite(temp.Read());
}

}  // namespace

int FormatCodeForExtension(const std::string& ext) {
  if (ext == ".bmp") return kFormatBmp;
  if (ext == ".jpg" || ext == ".jpeg") return kFormatJpeg;
  if (ext == ".tif" || ext == ".tiff") return kFormatTiff;
  if (ext == ".png") return kFormatPng;
  if (ext == ".gif") return kFormatGif;
  return -1;
}

std::string BlurImage(const std::string& input, const std::string& output, int intensity,
                      const std::string& dataFolder, NameClash clash) {
  const std::string extension = LowerExtension(input);
  Bytes icc;
  Raster24 work = LoadPicture(input, extension, &icc);

  // The round trip through a BMP file keeps the passes working on exactly the 24-bit picture a
  // bitmap holds; the unique name lets several copies of the program share one data folder.
  // The file is written from the work raster's rows and read back into the same memory, so the
  // round trip needs no buffer of its own.
  TempFile temp(dataFolder, "temp", ".bmp");
  WriteBitmap(temp, work);
  Raster24 blur = ReadBitmapBack(temp, std::move(work));

  InternalBlurPasses(blur, intensity);
  // The profile says what the numbers mean; the passes keep them in the same space.
  return SaveGraphicAs(blur, FormatCodeForExtension(extension), output, clash, icc);
}

Raster24 LoadPictureForBlur(const std::string& input) {
  Bytes icc;
  return LoadPicture(input, LowerExtension(input), &icc);
}

std::string SaveGraphicAs(const Raster24& raster, int code, const std::string& output,
                          NameClash clash, ByteSpan icc) {
  if (code == kFormatBmp) {
    // The bitmap is the raster's rows as they lie: written from them, without a 36 MB copy
    // for a 12-megapixel picture.
    const auto header = Bmp24Header(raster);
    return PublishFile(output, std::span<const ByteSpan>(BitmapPieces(raster, header)), clash);
  }
  return PublishFile(output, EncodeGraphic(raster, code, icc), clash);
}

Bytes EncodeGraphic(const Raster24& raster, int code, ByteSpan icc) {
  Bytes bytes;
  switch (code) {
    case kFormatBmp:
      bytes = EncodeBmp24(raster);
      break;
    case kFormatJpeg:
      bytes = EncodeJpeg(raster, JpegOptions{.icc = icc});
      break;
    case kFormatTiff:
      bytes = EncodeTiff(raster, icc);
      break;
    case kFormatPng:
      bytes = EncodePngRgb(raster, icc);
      break;
    case kFormatGif:
      bytes = EncodeGif(raster);
      break;
    default:
      throw ImageError("Unknown picture format code " + std::to_string(code),
                       ErrorKind::kUnsupported);
  }
  return bytes;
}

}  // namespace hazewright
