// The "Internal" engine's per-image pipeline.
#include "imaging/blur_image.h"

#include "imaging/blur_pass.h"
#include "imaging/codecs/codecs.h"
#include "imaging/error.h"
#include "imaging/file_io.h"
#include "imaging/unique_name.h"

namespace hazewright {
namespace {

using Decoder = RgbaImage (*)(ByteSpan);

// Only formats that also have an encoder are accepted, so every accepted image yields a file.
Decoder DecoderForExtension(const std::string& lowerExtension) {
  switch (FormatCodeForExtension(lowerExtension)) {
    case kFormatBmp:
      return DecodeBmp;
    case kFormatJpeg:
      return DecodeJpeg;
    case kFormatTiff:
      return DecodeTiff;
    case kFormatPng:
      return DecodePng;
    case kFormatGif:
      return DecodeGif;
    default:
      return nullptr;
  }
}

RgbaImage LoadPicture(const std::string& input, const std::string& lowerExtension) {
  Decoder decode = DecoderForExtension(lowerExtension);
  if (decode == nullptr) {
    // The message names the extension as the user wrote it, without its dot.
    std::string ext = input.substr(input.size() - lowerExtension.size());
    throw ImageError("Unknown picture file extension (." + ext.substr(ext.empty() ? 0 : 1) + ")");
  }
  Bytes bytes = ReadFileBytes(input);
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
  Raster24 work = FlattenOnWhite(LoadPicture(input, extension));

  // The round trip through a BMP file keeps the passes working on exactly the 24-bit picture a
  // bitmap holds; the unique name lets several copies of the program share one data folder.
  TempFile temp(dataFolder, "temp", ".bmp");
  temp.Write(EncodeBmp24(work));
  work = Raster24();
  Raster24 blur = FlattenOnWhite(DecodeBmp(temp.Read()));

  InternalBlurPasses(blur, intensity);
  return SaveGraphicAs(blur, FormatCodeForExtension(extension), output, clash);
}

Raster24 LoadPictureForBlur(const std::string& input) {
  return FlattenOnWhite(LoadPicture(input, LowerExtension(input)));
}

std::string SaveGraphicAs(const Raster24& raster, int code, const std::string& output,
                          NameClash clash) {
  return PublishFile(output, EncodeGraphic(raster, code), clash);
}

Bytes EncodeGraphic(const Raster24& raster, int code) {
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
  return bytes;
}

}  // namespace hazewright
