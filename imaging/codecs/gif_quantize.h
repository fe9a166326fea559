// Adaptive palette and Floyd-Steinberg mapping of a 24-bit raster, for the GIF writer.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/base/raster.h"

namespace hazewright::gif {

struct PaletteColor {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const PaletteColor&) const = default;
};

// At most maxColors (1..256) colours for the raster: its own colours when it has no more than
// that, so such pictures survive unchanged; otherwise the means of boxes found by median cut.
std::vector<PaletteColor> BuildPalette(const Raster24& raster, int maxColors = 256);

// Maps rows, top to bottom, to palette indices with serpentine Floyd-Steinberg error diffusion;
// the nearest colour is exact (Euclidean RGB), found through per-cell candidate lists.
class PaletteMapper {
 public:
  PaletteMapper(std::vector<PaletteColor> palette, int width);
  // bgr: one raster row; indices: width entries. Call once per row, in order.
  void MapRow(const std::uint8_t* bgr, std::uint8_t* indices);
  int Nearest(int r, int g, int b);

 private:
  const std::uint8_t* Candidates(int cell, int* count);

  std::vector<PaletteColor> palette_;
  int width_;
  int row_ = 0;
  std::vector<int> errorThis_;  // 16 x error per channel, one pixel of margin on each side
  std::vector<int> errorNext_;
  std::vector<std::int32_t> cellStart_;  // -1 until the cell's candidates are computed
  std::vector<std::uint16_t> cellCount_;
  std::vector<std::uint8_t> candidates_;
};

}  // namespace hazewright::gif
