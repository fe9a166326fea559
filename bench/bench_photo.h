// The 12-megapixel test photo the in-process benchmarks share.
#pragma once

#include <string>

namespace hazewright {

// Writes folder/photo.jpg: 4000 x 3000, smooth gradients plus grain from a fixed seed, so the
// JPEG has a photograph's entropy and every run measures the same bytes. Returns its path.
std::string WriteBenchPhoto(const std::string& folder);

}  // namespace hazewright
