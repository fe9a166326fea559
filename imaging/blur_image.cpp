// The "Internal" engine's per-image pipeline.
#include "imaging/blur_image.h"

#include "imaging/blur_pass.h"
#include "imaging/codecs/codecs.h"
#include "imaging/error.h"
#include "imaging/file_io.h"
#include "imaging/unique_name.h"

namespace hazewright {
namespace {

using Decoder = Raster24 (*)(ByteSpan);

Raster24 PngOnWhite(ByteSpan data) {
  return FlattenOnWhite(DecodePng(data));
}
Raster24 GifOnWhite(ByteSpan data) {
  return FlattenOnWhite(DecodeGif(data));
}
Raster24 TiffOnWhite(ByteSpan data) {
  return FlattenOnWhite(DecodeTiff(data));
}

// Only formats that also have an encoder are accepted, so every accepted image yields a file.
Decoder DecoderForExtension(const std::string& lowerExtension) {
  switch (FormatCodeForExtension(lowerExtension)) {
    case kFormatBmp:
      return DecodeBmpOnWhite;
    case kFormatJpeg:
      return DecodeJpegOnWhite;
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

// The input decoded and drawn onto white, as the 24-bit work raster.
Raster24 LoadPicture(const std::string& input, const std::string& lowerExtension) {
  Decoder decode = DecoderForExtension(lowerExtension);
  if (decode == nullptr) {
    // The message names the extension as the user wrote it, without its dot.
    std::string ext = input.substr(input.size() - lowerExtension.size());
    throw ImageError("Unknown picture file extension (." + ext.substr(ext.empty() ? 0 : 1) + ")");
  }
  const Bytes bytes = ReadFileBytes(input);
  try {
    return decode(bytes);
  } catch (const RasterTooLargeError& e) {
    ThrowTooLargeFor(input, e);
  }
}

}  // namespace

std::string LowerExtension(const std::string& path) {
  std::string ext = SplitFileName(path).extension;
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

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
  Raster24 work = LoadPicture(input, extension);

  // The round trip through a BMP file keeps the passes working on exactly the 24-bit picture a
  // bitmap holds; the unique name lets several copies of the program share one data folder.
  // Each buffer is released before the next is taken, so the pool hands the file bytes' memory
  // to the encoding, the encoding's to the read-back and the work raster's to the blur raster:
  // the round trip touches no fresh memory.
  TempFile temp(dataFolder, "temp", ".bmp");
  temp.Write(EncodeBmp24(work));
  work = Raster24();
  Raster24 blur = DecodeBmpOnWhite(temp.Read());

  InternalBlurPasses(blur, intensity);
  return SaveGraphicAs(blur, FormatCodeForExtension(extension), output, clash);
}

std::string SaveGraphicAs(const Raster24& raster, int code, const std::string& output,
                          NameClash clash) {
  Bytes bytes;
  switch (code) {
    case kFormatBmp:
      bytes = EncodeBmp24(raster);
      break;
    case kFormatJpeg:
      bytes = EncodeJpeg(raster, JpegOptions{});
      break;
    case kFormatTiff:
      bytes = EncodeTiff(raster);
      break;
    case kFormatPng:
      bytes = EncodePngRgb(raster);
      break;
    case kFormatGif:
      bytes = EncodeGif(raster);
      break;
    default:
      throw ImageError("Unknown picture format code " + std::to_string(code));
  }
  return PublishFile(output, bytes, clash);
}

}  // namespace hazewright
