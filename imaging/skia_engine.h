// The "Skia" engine: decode by content, Gaussian blur (sigma = intensity), encode by extension.
#pragma once

#include <string>

#include "imaging/file_io.h"

namespace hazewright {

// Blurs input into output with a Gaussian of sigma = intensity pixels over a premultiplied BGRA
// surface with transparent surroundings. The output's extension (".jpg", ".jpeg", ".png",
// ".webp", any case) selects the encoding; any other raises "Invalid extension" before the blur.
// The output is published only under a free name (the next free " (n)" one with
// NameClash::kNextFree); nothing half-written stays behind. Returns the path written.
std::string SkiaBlurImage(const std::string& input, const std::string& output, int intensity,
                          NameClash clash = NameClash::kFail);

// Whether an output with this extension (dot included, any case) can be written.
bool SkiaWritesExtension(const std::string& extension);

}  // namespace hazewright
