// ICC colour profiles carried from an input to its output: which profiles found in a file are
// sound enough to be written again.
#pragma once

#include <cstddef>

#include "imaging/codecs/codecs.h"

namespace hazewright {

// Larger profiles are dropped: display and camera profiles stay far below this, and a bigger one
// is more likely damage than colour.
inline constexpr std::size_t kMaxIccProfileBytes = std::size_t{4} << 20;

// The profile's bytes when it is a whole ICC profile for RGB samples, which is what every output
// holds; empty otherwise. Checked: a size from the header and its tag count (132 bytes) up to
// kMaxIccProfileBytes and equal to the size the header declares, the 'acsp' signature, a device
// class that may describe an image, an RGB data colour space with an XYZ or Lab connection space,
// a known rendering intent, and a tag table that lies within the profile.
Bytes SoundIccProfile(ByteSpan profile);

}  // namespace hazewright
