// The "Internal" engine's per-image pipeline: decode, flatten, BMP round trip, passes, encode.
#pragma once

#include <string>

#include "imaging/base/raster.h"
#include "imaging/io/file_io.h"
#include "imaging/io/unique_name.h"

namespace hazewright {

// Output format codes, chosen from the input's lower-cased extension.
enum GraphicFormat : int {
  kFormatBmp = 0,
  kFormatJpeg = 1,
  kFormatTiff = 2,
  kFormatPng = 3,
  kFormatGif = 4
};

// The format code for an extension with its dot, lower case (".jpeg" -> kFormatJpeg); -1 if none.
int FormatCodeForExtension(const std::string& lowerExtension);

// Blurs input into output with intensity passes of the internal kernel, writing the format that
// the input's extension names, with the input's ICC profile where that format holds one. dataFolder
// (ending in "/") receives the temporary BMP, which is created exclusively under a unique
// "temp*.bmp" name and removed on every path. Nothing is ever overwritten: the output is published
// under its name only if that name is still free, or under the next free " (n)" name with
// NameClash::kNextFree. Returns the path written.
std::string BlurImage(const std::string& input, const std::string& output, int intensity,
                      const std::string& dataFolder, NameClash clash = NameClash::kFail);

// The picture BlurImage blurs: input decoded by its extension and flattened on white. Errors as
// BlurImage's.
Raster24 LoadPictureForBlur(const std::string& input);

// The bytes SaveGraphicAs writes for raster in the format of code (0 to 4). A profile goes into
// JPEG, TIFF and PNG; BMP and GIF are written without.
Bytes EncodeGraphic(const Raster24& raster, int code, ByteSpan icc = {});

// Encodes raster in the format of code (0 to 4) and publishes it at output; returns the path.
std::string SaveGraphicAs(const Raster24& raster, int code, const std::string& output,
                          NameClash clash = NameClash::kFail, ByteSpan icc = {});

}  // namespace hazewright
