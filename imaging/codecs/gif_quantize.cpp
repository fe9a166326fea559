// Colour quantiser for GIF output: variance-minimising median cut and Floyd-Steinberg mapping.
// Our own because giflib's GifQuantizeBuffer is deprecated (dropped from the library after 5.2.1),
// rounds every colour to 5 bits per channel (white comes out 248) and does not diffuse errors.
#include "imaging/codecs/gif_quantize.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <utility>

namespace hazewright::gif {
namespace {

// Histogram and candidate cells keep the top 5 bits of each channel, giving 32 × 32 × 32 = 32768
// cells. For example, CellOf(255, 128, 7) is 31 << 10 | 16 << 5 | 0 = 32256.
constexpr int kCellBits = 5;
constexpr int kCellShift = 8 - kCellBits;
constexpr int kCells = 1 << (3 * kCellBits);

int CellOf(int r, int g, int b) {
  return (r >> kCellShift) << (2 * kCellBits) | (g >> kCellShift) << kCellBits | b >> kCellShift;
}

// The distinct colours of a picture, as long as there are no more than the limit.
class ExactColors {
 public:
  // kEmpty is above any packed 24-bit colour, so an empty slot can never be mistaken for a stored
  // colour.
  explicit ExactColors(int limit) : limit_(limit) { slots_.fill(kEmpty); }

  // False once the picture has more colours than the limit.
  bool Add(std::uint32_t rgb) {
    // A multiplicative hash whose top kSlotBits bits give a slot from 0 to 1023. Collisions probe
    // linearly, and the mask wraps the index around.
    std::uint32_t i = (rgb * 2654435761u) >> (32 - kSlotBits);
    while (slots_[i] != kEmpty) {
      if (slots_[i] == rgb) return true;
      i = (i + 1) & (kSlots - 1);
    }
    // The limit is checked only for a new colour, so a repeat still returns true once the limit is
    // reached. With at most 256 colours in 1024 slots, probing always finds an empty slot.
    if (static_cast<int>(colors_.size()) == limit_) return false;
    slots_[i] = rgb;
    colors_.push_back(rgb);
    return true;
  }

  // Sorting the packed values orders the palette by red, then green, then blue, so the result does
  // not depend on the order the pixels arrived in.
  std::vector<PaletteColor> Palette() const {
    std::vector<std::uint32_t> sorted = colors_;
    std::sort(sorted.begin(), sorted.end());
    std::vector<PaletteColor> palette;
    for (std::uint32_t c : sorted)
      palette.push_back({static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                         static_cast<std::uint8_t>(c)});
    return palette;
  }

 private:
  static constexpr int kSlotBits = 10;  // 1024 slots keep probing short for up to 256 colours
  static constexpr std::uint32_t kSlots = 1u << kSlotBits;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  int limit_;
  std::array<std::uint32_t, kSlots> slots_;
  std::vector<std::uint32_t> colors_;
};

// One cell of the 5-bit-per-channel histogram, with the sums of the true 8-bit colours in it.
struct Bin {
  // The 5-bit coordinates of the cell. Histogram fills them only for bins it keeps.
  std::array<std::uint8_t, 3> cell{};
  std::uint64_t count = 0;
  std::array<std::uint64_t, 3> sum{};
  // The sum of r² + g² + b² over the bin's pixels. Stats::Error combines it with the channel sums.
  std::uint64_t sumSquares = 0;
};

// Summed bins kept as doubles, so squaring a channel sum in Error cannot wrap.
struct Stats {
  std::uint64_t count = 0;
  std::array<double, 3> sum{};
  double sumSquares = 0;

  void Add(const Bin& b) {
    count += b.count;
    for (int c = 0; c < 3; ++c) sum[c] += static_cast<double>(b.sum[c]);
    sumSquares += static_cast<double>(b.sumSquares);
  }
  Stats Minus(const Stats& o) const {
    Stats s = *this;
    s.count -= o.count;
    for (int c = 0; c < 3; ++c) s.sum[c] -= o.sum[c];
    s.sumSquares -= o.sumSquares;
    return s;
  }
  // Sum of squared distances of the pixels to their mean.
  double Error() const {
    // Error uses Σ|p|² − |Σp|²/n. For example, red values 0 and 10 give 100 − 10²/2 = 50, which is
    // 25 + 25.
    if (count == 0) return 0;
    return sumSquares - (sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / count;
  }
};

// The raster is read as BGR, so p[2] is red. Only non-empty bins are returned, in cell-index
// order.
std::vector<Bin> Histogram(const Raster24& raster) {
  std::vector<Bin> cells(kCells);
  for (int y = 0; y < raster.Height(); ++y) {
    const std::uint8_t* p = raster.Row(y);
    for (int x = 0; x < raster.Width(); ++x, p += 3) {
      const int r = p[2], g = p[1], b = p[0];
      Bin& bin = cells[CellOf(r, g, b)];
      ++bin.count;
      bin.sum[0] += r;
      bin.sum[1] += g;
      bin.sum[2] += b;
      bin.sumSquares += static_cast<std::uint64_t>(r * r + g * g + b * b);
    }
  }
  std::vector<Bin> used;
  for (int i = 0; i < kCells; ++i) {
    if (cells[i].count == 0) continue;
    cells[i].cell = {static_cast<std::uint8_t>(i >> (2 * kCellBits)),
                     static_cast<std::uint8_t>((i >> kCellBits) & 31),
                     static_cast<std::uint8_t>(i & 31)};
    used.push_back(cells[i]);
  }
  return used;
}

// A half-open range [begin, end) of the bin vector. Boxes partition the vector because Split sorts
// only inside its own box's range.
struct Box {
  std::size_t begin = 0;
  std::size_t end = 0;
  double error = 0;
};

Stats StatsOf(const std::vector<Bin>& bins, std::size_t begin, std::size_t end) {
  Stats s;
  for (std::size_t i = begin; i < end; ++i) s.Add(bins[i]);
  return s;
}

void SortAlong(std::vector<Bin>& bins, const Box& box, int axis) {
  std::sort(bins.begin() + box.begin, bins.begin() + box.end,
            [axis](const Bin& a, const Bin& b) { return a.cell[axis] < b.cell[axis]; });
}

// Splits the box where the two halves' summed squared error is smallest, over all three axes.
std::pair<Box, Box> Split(std::vector<Bin>& bins, const Box& box) {
  const Stats total = StatsOf(bins, box.begin, box.end);
  double bestError = std::numeric_limits<double>::infinity();
  int bestAxis = 0;
  // Split is only called on boxes of two or more bins, so the loop below tries at least one cut
  // per axis and always replaces this default.
  std::size_t bestEnd = box.begin + 1;
  for (int axis = 0; axis < 3; ++axis) {
    SortAlong(bins, box, axis);
    Stats left;
    // Cutting after bin i leaves both halves non-empty. The right half's stats come from
    // subtracting, so each axis costs one pass after its sort.
    for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
      left.Add(bins[i]);
      const double error = left.Error() + total.Minus(left).Error();
      if (error < bestError) {
        bestError = error;
        bestAxis = axis;
        bestEnd = i + 1;
      }
    }
  }
  // The axis loop left the bins sorted along the last axis, so they are sorted again along the
  // chosen one before the box is cut.
  SortAlong(bins, box, bestAxis);
  Box a{box.begin, bestEnd, StatsOf(bins, box.begin, bestEnd).Error()};
  Box b{bestEnd, box.end, StatsOf(bins, bestEnd, box.end).Error()};
  return {a, b};
}

std::vector<PaletteColor> MedianCut(std::vector<Bin> bins, int maxColors) {
  // Distinct colours can share a cell, so there may be fewer bins than maxColors. The loop then
  // stops when no box has two bins, and the palette comes out shorter.
  std::vector<Box> boxes{{0, bins.size(), StatsOf(bins, 0, bins.size()).Error()}};
  while (static_cast<int>(boxes.size()) < maxColors) {
    // The box holding the most squared error gains most from a split.
    auto worst = boxes.end();
    for (auto it = boxes.begin(); it != boxes.end(); ++it)
      if (it->end - it->begin > 1 && (worst == boxes.end() || it->error > worst->error)) worst = it;
    if (worst == boxes.end()) break;
    // *worst is overwritten before push_back, because push_back may reallocate and invalidate the
    // iterator.
    auto [a, b] = Split(bins, *worst);
    *worst = a;
    boxes.push_back(b);
  }
  std::vector<PaletteColor> palette;
  for (const Box& box : boxes) {
    const Stats s = StatsOf(bins, box.begin, box.end);
    // Every box holds at least one bin with a non-zero count. Each mean is rounded half up.
    auto mean = [&](int c) { return static_cast<std::uint8_t>(s.sum[c] / s.count + 0.5); };
    palette.push_back({mean(0), mean(1), mean(2)});
  }
  return palette;
}

// Error is stored at 16 times its size. This divides by 16, rounding halves away from zero: 24
// gives 2, −24 gives −2, and 7 gives 0.
int Round16(int v) {
  return v >= 0 ? (v + 8) >> 4 : -((-v + 8) >> 4);
}

int Clamp255(int v) {
  return std::clamp(v, 0, 255);
}

}  // namespace

std::vector<PaletteColor> BuildPalette(const Raster24& raster, int maxColors) {
  maxColors = std::clamp(maxColors, 1, 256);
  ExactColors exact(maxColors);
  bool fits = true;
  // last skips the hash for runs of one colour. Its start value is no 24-bit colour, so the first
  // pixel is always added.
  std::uint32_t last = 0xFFFFFFFFu;
  for (int y = 0; y < raster.Height() && fits; ++y) {
    const std::uint8_t* p = raster.Row(y);
    for (int x = 0; x < raster.Width() && fits; ++x, p += 3) {
      // BGR bytes packed as 0xRRGGBB.
      const std::uint32_t rgb = static_cast<std::uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
      if (rgb != last) fits = exact.Add(rgb);
      last = rgb;
    }
  }
  if (fits) {
    std::vector<PaletteColor> palette = exact.Palette();
    // An empty raster still gets one black entry. Nearest reads list[0], so the palette must never
    // be empty.
    if (palette.empty()) palette.push_back({});
    return palette;
  }
  return MedianCut(Histogram(raster), maxColors);
}

// Each error row has width + 2 pixels of three channels. The extra pixel on each side takes
// diffusion written past the first or last column.
PaletteMapper::PaletteMapper(std::vector<PaletteColor> palette, int width)
    : palette_(std::move(palette)),
      width_(width),
      errorThis_((static_cast<std::size_t>(width) + 2) * 3),
      errorNext_((static_cast<std::size_t>(width) + 2) * 3),
      cellStart_(kCells, -1),
      cellCount_(kCells) {}

// The palette entries that can be nearest to some colour of the cell: those whose smallest
// distance to the cell does not exceed the smallest of all entries' largest distances.
const std::uint8_t* PaletteMapper::Candidates(int cell, int* count) {
  // The list is built on the first request for a cell and appended to candidates_. Later calls
  // reuse it.
  if (cellStart_[cell] < 0) {
    const int lo[3] = {(cell >> (2 * kCellBits)) << kCellShift,
                       ((cell >> kCellBits) & 31) << kCellShift, (cell & 31) << kCellShift};
    const int size = 1 << kCellShift;
    // One slot per palette entry, enough because BuildPalette caps palettes at 256.
    std::array<int, 256> nearDistance{};
    int threshold = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < palette_.size(); ++i) {
      const int v[3] = {palette_[i].r, palette_[i].g, palette_[i].b};
      int nearSum = 0, farSum = 0;
      for (int c = 0; c < 3; ++c) {
        const int hi = lo[c] + size - 1;
        const int nearest = v[c] < lo[c] ? lo[c] - v[c] : (v[c] > hi ? v[c] - hi : 0);
        const int farthest = std::max(std::abs(v[c] - lo[c]), std::abs(v[c] - hi));
        nearSum += nearest * nearest;
        farSum += farthest * farthest;
      }
      nearDistance[i] = nearSum;
      // Any colour in the cell lies within farSum of that entry. An entry whose nearest possible
      // distance is beyond the smallest farSum can never be the nearest.
      threshold = std::min(threshold, farSum);
    }
    cellStart_[cell] = static_cast<std::int32_t>(candidates_.size());
    for (std::size_t i = 0; i < palette_.size(); ++i)
      if (nearDistance[i] <= threshold) candidates_.push_back(static_cast<std::uint8_t>(i));
    cellCount_[cell] = static_cast<std::uint16_t>(candidates_.size() - cellStart_[cell]);
  }
  *count = cellCount_[cell];
  return candidates_.data() + cellStart_[cell];
}

int PaletteMapper::Nearest(int r, int g, int b) {
  int count = 0;
  const std::uint8_t* list = Candidates(CellOf(r, g, b), &count);
  // Ties keep the earliest entry in the list, which is in palette order.
  int best = list[0];
  int bestDistance = std::numeric_limits<int>::max();
  for (int i = 0; i < count; ++i) {
    const PaletteColor& p = palette_[list[i]];
    const int dr = r - p.r, dg = g - p.g, db = b - p.b;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = list[i];
    }
  }
  return best;
}

void PaletteMapper::MapRow(const std::uint8_t* bgr, std::uint8_t* indices) {
  // errorNext_ collects error for the row below. errorThis_ already holds what the row above
  // pushed down.
  std::fill(errorNext_.begin(), errorNext_.end(), 0);
  // Alternating direction keeps the diffused error from streaking one way.
  const bool leftToRight = row_ % 2 == 0;
  const int step = leftToRight ? 1 : -1;
  for (int i = 0; i < width_; ++i) {
    const int x = leftToRight ? i : width_ - 1 - i;
    const std::uint8_t* px = bgr + 3 * static_cast<std::size_t>(x);
    // The +1 skips the left margin.
    int* here = &errorThis_[(static_cast<std::size_t>(x) + 1) * 3];
    // The wanted colour is the pixel plus the error carried to it, clamped to 0–255, in RGB order.
    const int want[3] = {Clamp255(px[2] + Round16(here[0])), Clamp255(px[1] + Round16(here[1])),
                         Clamp255(px[0] + Round16(here[2]))};
    const int index = Nearest(want[0], want[1], want[2]);
    indices[x] = static_cast<std::uint8_t>(index);
    const PaletteColor& got = palette_[index];
    const int error[3] = {want[0] - got.r, want[1] - got.g, want[2] - got.b};
    // The weights 7, 3, 5 and 1 add to 16, matching the ×16 scale. No division is needed here,
    // since Round16 divides when the error is read. At the row ends the writes land in margin
    // slots that are never read as pixels.
    int* ahead = here + 3 * step;
    int* below = &errorNext_[(static_cast<std::size_t>(x) + 1) * 3];
    for (int c = 0; c < 3; ++c) {
      ahead[c] += 7 * error[c];
      below[c - 3 * step] += 3 * error[c];
      below[c] += 5 * error[c];
      below[c + 3 * step] += error[c];
    }
  }
  // After the swap, the row just filled becomes current. The old one is cleared at the start of
  // the next call.
  std::swap(errorThis_, errorNext_);
  ++row_;
}

}  // namespace hazewright::gif
