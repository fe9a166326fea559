// The "Skia" engine: decode by content, Gaussian blur (sigma = intensity), encode by extension.
#pragma once

#include <string>

#include "imaging/base/raster.h"
#include "imaging/io/file_io.h"

namespace hazewright {

// Blurs input into output with a Gaussian of sigma = intensity pixels over a premultiplied BGRA
// surface with transparent surroundings. The output's extension (".jpg", ".jpeg", ".png",
// ".webp", any case) selects the encoding; any other raises "Invalid extension" before the blur.
// The input is turned upright by its orientation, and its ICC profile goes into the output.
// The output is published only under a free name (the next free " (n)" one with
// NameClash::kNextFree); nothing half-written stays behind. Returns the path written.
std::string SkiaBlurImage(const std::string& input, const std::string& output, int intensity,
                          NameClash clash = NameClash::kFail);

// SkiaBlurImage in memory, for showing a result before anything is written. The input as the
// engine decodes it (by content, straight RGBA); errors as SkiaBlurImage's.
RgbaImage SkiaDecodeInput(const std::string& input);
// What a reader of the file SkiaBlurImage writes to output would get for that decoded input:
// straight RGBA, JPEG and WebP outputs passed through their encoder and decoder. "Invalid
// extension" as SkiaBlurImage raises it.
RgbaImage SkiaBlurToPixels(RgbaImage decoded, const std::string& output, int intensity);

// Whether an output with this extension (dot included, any case) can be written.
bool SkiaWritesExtension(const std::string& extension);

}  // namespace hazewright
