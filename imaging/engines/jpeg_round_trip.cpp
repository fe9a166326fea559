// Banded JPEG round trip: MCU-aligned bands, a margin MCU row each side, bands shared out on
// the process's thread pool.
#include "imaging/engines/jpeg_round_trip.h"

#include <algorithm>
#include <cstring>

#include "imaging/base/cancel.h"
#include "imaging/base/thread_pool.h"
#include "imaging/base/threads.h"

namespace hazewright {
namespace {

constexpr int kMcuRows = 16;  // 4:2:0: two 8-row chroma blocks' worth of luma rows
// Below this a band's margin costs more than the core it would gain.
constexpr int kMinBandRows = 4 * kMcuRows;

}  // namespace

RgbaImage JpegRoundTripInBands(int width, int height,
                               const std::function<Bytes(int top, int rows)>& encodeRows,
                               int bands) {
  if (bands <= 0) bands = LimitKernelThreads(ProcessorCount());
  bands = std::clamp(std::min(bands, height / kMinBandRows), 1, 64);
  if (bands == 1) {
    CheckCancel();
    const Bytes code = encodeRows(0, height);
    CheckCancel();
    return DecodeJpeg(code);
  }

  // Band boundaries on MCU rows, so no band's kept rows straddle an MCU.
  const int mcuRowsInImage = (height + kMcuRows - 1) / kMcuRows;
  const int bandRows = (mcuRowsInImage + bands - 1) / bands * kMcuRows;
  bands = (height + bandRows - 1) / bandRows;

  RgbaImage result;
  result.width = width;
  result.height = height;
  result.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  // Work nobody waits for stops in every band, the helpers' too (the pool hands them the
  // caller's flag), before and after its coding.
  ThreadPool::Process().ParallelFor(bands, bands, [&](int index) {
    const int keepTop = index * bandRows;
    const int keepBottom = std::min(height, keepTop + bandRows);
    const int codeTop = std::max(0, keepTop - kMcuRows);
    const int codeBottom = std::min(height, keepBottom + kMcuRows);
    CheckCancel();
    const Bytes code = encodeRows(codeTop, codeBottom - codeTop);
    CheckCancel();
    const RgbaImage part = DecodeJpeg(code);
    std::memcpy(result.Row(keepTop), part.Row(keepTop - codeTop),
                static_cast<std::size_t>(keepBottom - keepTop) * width * 4);
  });
  return result;
}

}  // namespace hazewright
