// The "Skia" engine: decode by content, Gaussian blur (sigma = intensity), encode by extension.
#pragma once

#include <string>

namespace hazewright {

// Blurs input into output with a Gaussian of sigma = intensity pixels over a premultiplied BGRA
// surface with transparent surroundings. The output's extension (".jpg", ".jpeg", ".png",
// ".webp", any case) selects the encoding; any other raises "Invalid extension" before the blur.
// The output is published only under a free name; nothing half-written stays behind.
void SkiaBlurImage(const std::string& input, const std::string& output, int intensity);

}  // namespace hazewright
