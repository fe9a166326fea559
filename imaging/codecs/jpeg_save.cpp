// Baseline colour JPEG encoding with libjpeg-turbo, straight from BGR or BGRX rows, with an ICC
// profile when one is given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include <jerror.h>
#include <jpeglib.h>

#include "imaging/base/cancel.h"
#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "imaging/codecs/jpeg_errors.h"
#include "imaging/codecs/jpeg_huffman.h"
#include "imaging/codecs/jpeg_memory.h"

namespace hazewright {
namespace {

// Our own growable memory destination instead of jpeg_mem_dest: jpeg_mem_dest publishes its
// current buffer only at the end, so after an error midway the caller could neither free it
// nor tell which pointer is still valid. Here the owner always holds the live buffer, which
// comes from the buffer pool and becomes the result without a copy.
constexpr std::size_t kMinCapacity = 64 * 1024;

struct Destination {
  jpeg_destination_mgr pub;
  Bytes* bytes;
  std::size_t initial;
};

// Grows the buffer by resize without letting an exception cross libjpeg's C frames.
bool Resize(Bytes& bytes, std::size_t size) {
  try {
    bytes.resize(size);
    return true;
  } catch (...) {
    return false;
  }
}

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  if (dest->bytes->size() < dest->initial && !Resize(*dest->bytes, dest->initial))
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  dest->pub.next_output_byte = dest->bytes->data();
  dest->pub.free_in_buffer = dest->bytes->size();
}

// Called with the buffer full: double it and carry on after the bytes already written.
boolean GrowDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  const std::size_t used = dest->bytes->size();
  if (!Resize(*dest->bytes, used * 2)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  dest->pub.next_output_byte = dest->bytes->data() + used;
  dest->pub.free_in_buffer = used;
  return TRUE;
}

void TermDestination(j_compress_ptr) {}

class Compressor {
 public:
  // initial: a first guess at the file's size, so that most files need no growing.
  explicit Compressor(std::size_t initial) {
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&dest, 0, sizeof dest);
    cinfo.err = UseJpegErrors(&err);
    dest.pub.init_destination = InitDestination;
    dest.pub.empty_output_buffer = GrowDestination;
    dest.pub.term_destination = TermDestination;
    dest.bytes = &output;
    dest.initial = std::max<std::size_t>(initial, kMinCapacity);
  }
  ~Compressor() { jpeg_destroy_compress(&cinfo); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  jpeg_compress_struct cinfo;
  JpegErrors err;
  Destination dest;
  Bytes output;
  JpegLargeMemory memory;    // libjpeg's whole-image coefficients, for its own optimal tables
  JpegHuffmanCoder huffman;  // codes the scan when our coder makes the optimal tables
};

// Who makes the Huffman tables: libjpeg's standard ones, or optimal ones from our one-pass coder
// where this build has it, else from libjpeg's optimize_coding (the same bytes, in two passes).
enum class Tables { kStandard, kOwnCoder, kLibjpeg };

Tables TablesFor(const JpegOptions& options) {
  if (!options.optimizeHuffman) return Tables::kStandard;
  return kOwnJpegCoder && !options.libjpegOptimizer ? Tables::kOwnCoder : Tables::kLibjpeg;
}

struct Rows {
  const std::uint8_t* base;
  std::size_t stride;
  int width;
  int height;
  int components;                               // 3: BGR, 4: BGRX (the fourth byte is ignored)
  const std::function<void(int)>* waitForRows;  // null when every row is there
  int ringRows;                                 // row y lies at base + stride * (y % ringRows)
};

// Rows are awaited in batches so a slow producer costs few wake-ups.
constexpr int kRowsPerWait = 16;

// Trivially destructible locals only (CallJpeg); the Compressor's owner cleans up.
bool Compress(Compressor* c, const Rows* rows, const JpegOptions* options, Tables tables) {
  return CallJpeg(c->err, [=] {
    j_compress_ptr cinfo = &c->cinfo;
    jpeg_create_compress(cinfo);
    c->memory.Attach(reinterpret_cast<j_common_ptr>(cinfo));
    cinfo->dest = &c->dest.pub;
    cinfo->image_width = static_cast<JDIMENSION>(rows->width);
    cinfo->image_height = static_cast<JDIMENSION>(rows->height);
    cinfo->input_components = rows->components;
    cinfo->in_color_space = rows->components == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, options->quality, TRUE);
    // With our coder libjpeg writes the markers with its standard tables, which the coder replaces.
    cinfo->optimize_coding = tables == Tables::kLibjpeg ? TRUE : FALSE;
    jpeg_start_compress(cinfo, TRUE);
    // libjpeg cuts the profile into as many APP2 segments as it needs and numbers them.
    if (!options->icc.empty()) {
      jpeg_write_icc_profile(cinfo, options->icc.data(),
                             static_cast<unsigned>(options->icc.size()));
    }
    if constexpr (kOwnJpegCoder) {
      if (tables == Tables::kOwnCoder) c->huffman.Attach(cinfo);
    }
    int available = rows->waitForRows != nullptr ? 0 : rows->height;
    while (cinfo->next_scanline < cinfo->image_height) {
      if (static_cast<int>(cinfo->next_scanline) >= available) {
        available = std::min(rows->height, static_cast<int>(cinfo->next_scanline) + kRowsPerWait);
        (*rows->waitForRows)(available);
      }
      const std::size_t slot = cinfo->next_scanline % static_cast<JDIMENSION>(rows->ringRows);
      JSAMPROW row = const_cast<JSAMPROW>(rows->base + rows->stride * slot);
      CheckCancel();
      jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    if constexpr (kOwnJpegCoder) {
      if (tables == Tables::kOwnCoder) c->huffman.BuildTables(cinfo);
    }
  });
}

Bytes EncodeRows(const Rows& rows, const JpegOptions& options) {
  // Half a byte per pixel holds a photo at the usual qualities; with our coder libjpeg writes
  // only the markers.
  const Tables tables = TablesFor(options);
  Compressor c(
      tables == Tables::kOwnCoder ? 0 : static_cast<std::size_t>(rows.width) * rows.height / 2);
  if (!Compress(&c, &rows, &options, tables)) {
    const ErrorKind kind = c.err.code == JERR_OUT_OF_MEMORY   ? ErrorKind::kNoMemory
                           : c.err.code == JERR_IMAGE_TOO_BIG ? ErrorKind::kTooLarge
                                                              : ErrorKind::kCannotWrite;
    throw ImageError(JpegErrorText(c.err.code), kind, c.err.reason);
  }
  const std::size_t written = c.output.size() - c.dest.pub.free_in_buffer;
  if constexpr (kOwnJpegCoder) {
    if (tables == Tables::kOwnCoder) return c.huffman.Assemble(c.output.data(), written);
  }
  c.output.resize(written);
  return std::move(c.output);
}

}  // namespace

Bytes EncodeJpeg(const Raster24& raster, const JpegOptions& options) {
  return EncodeJpegBgr(raster.Data(), raster.Width(), raster.Height(), raster.Stride(), options);
}

Bytes EncodeJpegBgr(const std::uint8_t* pixels, int width, int height, std::size_t stride,
                    const JpegOptions& options) {
  return EncodeRows({pixels, stride, width, height, 3, nullptr, std::max(height, 1)}, options);
}

Bytes EncodeJpegBgrx(const std::uint8_t* pixels, int width, int height, std::size_t stride,
                     const JpegOptions& options, const std::function<void(int)>& waitForRows,
                     int ringRows) {
  return EncodeRows({pixels, stride, width, height, 4, waitForRows ? &waitForRows : nullptr,
                     ringRows > 0 ? ringRows : std::max(height, 1)},
                    options);
}

}  // namespace hazewright
