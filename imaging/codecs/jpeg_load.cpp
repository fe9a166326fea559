// JPEG decoding with libjpeg-turbo into straight RGBA, upright by the file's EXIF orientation.
//
// Corrupt-data policy: libjpeg reports damaged entropy data only as warnings and fills the rest
// of the picture with grey. Warnings that mean pixels were lost (bad Huffman or arithmetic
// codes, a marker or the end of the file inside the scan data, lost restart sync) end the
// decode with "JPEG error #<code>", so a truncated file fails instead of coming out half grey.
// Warnings about bytes that carry no pixels (extraneous bytes between markers, an unknown JFIF
// revision, Adobe transform or ICC marker oddities) are accepted, as real-world files often
// have them. A file that lacks only its final EOI marker is complete, so the end of the data
// reads as one EOI; reading past that is the premature end of file. (A progressive file cut
// exactly between two scans therefore reads as complete, with the detail of the scans it has.)
// Reading stops after the last scanline, so trailing garbage cannot matter either.
//
// Errors carry libjpeg's message number, which the window shows, and libjpeg's own text as the
// reason. An embedded ICC profile is kept when it is sound (SoundIccProfile).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "imaging/base/cancel.h"
#include "imaging/base/error.h"
#include "imaging/codecs/codecs.h"
#include "imaging/codecs/icc_profile.h"
#include "imaging/codecs/jpeg_errors.h"
#include "imaging/codecs/jpeg_memory.h"
#include "imaging/codecs/orientation.h"

namespace hazewright {

namespace {

// Our memory source; see FillInput.
struct Source {
  jpeg_source_mgr pub;
  int endsSeen;
};

bool IsHarmlessWarning(int code) {
  return code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM ||
         code == JWRN_BOGUS_ICC;
}

// The marker the scan ran into is the end our source made up once the data ran out: the file is
// cut short, which libjpeg would have said had the source not waited for a second request.
void NameTheCutShortFile(j_common_ptr cinfo, JpegErrors* errors) {
  const auto* src =
      cinfo->is_decompressor
          ? reinterpret_cast<const Source*>(reinterpret_cast<j_decompress_ptr>(cinfo)->src)
          : nullptr;
  if (errors->code == JWRN_HIT_MARKER && src != nullptr && src->endsSeen > 0) {
    std::snprintf(errors->reason, sizeof errors->reason, "%s",
                  errors->pub.jpeg_message_table[JWRN_JPEG_EOF]);
  }
}

// Level -1 is a corrupt-data warning; higher levels are trace output. Nothing is printed.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level == -1 && !IsHarmlessWarning(cinfo->err->msg_code)) FailJpeg(cinfo);
}

// Our own memory source rather than jpeg_mem_src: that one warns of a premature end whenever
// the data stops without an EOI marker, since the entropy decoder reads ahead, even when every
// pixel was there.
void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  static const JOCTET kEoi[2] = {0xFF, JPEG_EOI};
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  if (src->endsSeen++ > 0) WARNMS(cinfo, JWRN_JPEG_EOF);
  src->pub.next_input_byte = kEoi;
  src->pub.bytes_in_buffer = sizeof kEoi;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* src = cinfo->src;
  if (count <= 0) return;
  while (static_cast<std::size_t>(count) > src->bytes_in_buffer) {
    count -= static_cast<long>(src->bytes_in_buffer);
    FillInput(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

// Owns the decompressor. The struct starts zeroed, so destroying it is safe at every stage,
// even when jpeg_create_decompress itself failed.
class Decompressor {
 public:
  Decompressor() {
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&source, 0, sizeof source);
    cinfo.err = UseJpegErrors(&err, OnMessage);
    err.amend = NameTheCutShortFile;
    source.pub.init_source = InitSource;
    source.pub.fill_input_buffer = FillInput;
    source.pub.skip_input_data = SkipInput;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = TermSource;
  }
  ~Decompressor() {
    jpeg_destroy_decompress(&cinfo);
    std::free(icc);
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  [[noreturn]] void Throw() const {
    throw ImageError(JpegErrorText(err.code), KindOf(err.code), err.reason);
  }

  // The embedded profile if it is sound; empty otherwise.
  Bytes IccProfile() const { return SoundIccProfile(ByteSpan(icc, iccLength)); }

  jpeg_decompress_struct cinfo;
  JpegErrors err;
  Source source;
  JpegLargeMemory memory;
  JOCTET* icc = nullptr;  // libjpeg's assembly of the APP2 profile chunks, from malloc
  unsigned iccLength = 0;

 private:
  static ErrorKind KindOf(int code) {
    switch (code) {
      case JERR_OUT_OF_MEMORY:
        return ErrorKind::kNoMemory;
      case JERR_BAD_PRECISION:
      case JERR_NOT_COMPILED:
      case JERR_NOTIMPL:
      case JERR_CONVERSION_NOTIMPL:
        return ErrorKind::kUnsupported;
      default:
        return ErrorKind::kDamaged;
    }
  }
};

// The steps below (in CallJpeg) hold only trivially destructible locals, so a failure in libjpeg
// skips nothing that needs cleaning up; the Decompressor's owner does that.
bool ReadHeader(Decompressor* d, const std::uint8_t* data, std::size_t size) {
  return CallJpeg(d->err, [=] {
    j_decompress_ptr cinfo = &d->cinfo;
    jpeg_create_decompress(cinfo);
    d->memory.Attach(reinterpret_cast<j_common_ptr>(cinfo));
    if (size == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    d->source.pub.next_input_byte = data;
    d->source.pub.bytes_in_buffer = size;
    cinfo->src = &d->source.pub;
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    // Profile chunks that do not fit together give only a warning, and no profile.
    jpeg_read_icc_profile(cinfo, &d->icc, &d->iccLength);
    switch (cinfo->jpeg_color_space) {
      case JCS_GRAYSCALE:
        cinfo->out_color_space = JCS_GRAYSCALE;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        cinfo->out_color_space = JCS_CMYK;
        break;
      default:
        cinfo->out_color_space = JCS_EXT_RGBA;
        break;
    }
  });
}

// The header, or the error it gives; a picture without pixels or beyond the size limits is
// refused before any memory is taken for it.
void ReadCheckedHeader(Decompressor* d, ByteSpan data) {
  if (!ReadHeader(d, data.data(), data.size())) d->Throw();
  const std::string emptyText = JpegErrorText(JERR_EMPTY_IMAGE);
  CheckRasterSize(d->cinfo.image_width, d->cinfo.image_height, emptyText.c_str());
}

void GrayRowToRgba(const std::uint8_t* src, std::uint8_t* dst, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, dst += 4) {
    dst[0] = dst[1] = dst[2] = src[x];
    dst[3] = 255;
  }
}

// Adobe writes CMYK inverted (0 = full ink), so there each channel is c * k / 255; files
// without the Adobe marker store ink amounts as they are.
// bgra: red, green and blue land in bytes 2, 1 and 0.
void CmykRowToRgba(const std::uint8_t* src, std::uint8_t* dst, JDIMENSION width, bool inverted,
                   bool bgra) {
  for (JDIMENSION x = 0; x < width; ++x, src += 4, dst += 4) {
    unsigned k = inverted ? src[3] : 255u - src[3];
    for (int c = 0; c < 3; ++c) {
      unsigned v = inverted ? src[c] : 255u - src[c];
      dst[bgra ? 2 - c : c] = static_cast<std::uint8_t>((v * k + 127) / 255);
    }
    dst[3] = 255;
  }
}

// Rows are reported in batches: often enough to keep a consumer busy, rarely enough to be cheap.
constexpr JDIMENSION kRowsPerReport = 16;

bool ReadPixels(Decompressor* d, const std::function<std::uint8_t*(int)>* rowAt,
                std::uint8_t* scratch, const std::function<void(int)>* rowsDone, bool bgra) {
  return CallJpeg(d->err, [=] {
    j_decompress_ptr cinfo = &d->cinfo;
    if (bgra && cinfo->out_color_space == JCS_EXT_RGBA) cinfo->out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(cinfo);
    const bool direct =
        cinfo->out_color_space == JCS_EXT_RGBA || cinfo->out_color_space == JCS_EXT_BGRA;
    while (cinfo->output_scanline < cinfo->output_height) {
      std::uint8_t* dst = (*rowAt)(static_cast<int>(cinfo->output_scanline));
      JSAMPROW row = direct ? dst : scratch;
      CheckCancel();
      jpeg_read_scanlines(cinfo, &row, 1);
      if (cinfo->out_color_space == JCS_GRAYSCALE) {
        GrayRowToRgba(scratch, dst, cinfo->output_width);
      } else if (!direct) {
        CmykRowToRgba(scratch, dst, cinfo->output_width, cinfo->saw_Adobe_marker, bgra);
      }
      const JDIMENSION done = cinfo->output_scanline;
      if (*rowsDone && (done % kRowsPerReport == 0 || done == cinfo->output_height))
        (*rowsDone)(static_cast<int>(done));
    }
  });
}

// Colour pictures go straight into the 24-bit raster in its own byte order: the same values as
// the RGBA decode flattened, without the RGBA copy. Frame as ReadPixels.
bool ReadBgrRows(Decompressor* d, Raster24* raster) {
  return CallJpeg(d->err, [=] {
    j_decompress_ptr cinfo = &d->cinfo;
    cinfo->out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(cinfo);
    constexpr int kBatch = 16;
    JSAMPROW rows[kBatch];
    while (cinfo->output_scanline < cinfo->output_height) {
      const int first = static_cast<int>(cinfo->output_scanline);
      const int count = std::min<int>(kBatch, static_cast<int>(cinfo->output_height) - first);
      for (int k = 0; k < count; ++k) rows[k] = raster->Row(first + k);
      CheckCancel();
      jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(count));
    }
  });
}

int OrientationOf(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    int orientation = ExifOrientation(ByteSpan(m->data, m->data_length));
    if (orientation != 1) return orientation;
  }
  return 1;
}

}  // namespace

struct JpegRowDecoder::Impl {
  Decompressor d;
  int orientation = 1;
  Bytes icc;
};

JpegRowDecoder::JpegRowDecoder(ByteSpan data) : impl_(std::make_unique<Impl>()) {
  Decompressor& d = impl_->d;
  ReadCheckedHeader(&d, data);
  impl_->orientation = OrientationOf(d.cinfo);
  impl_->icc = d.IccProfile();
}

JpegRowDecoder::~JpegRowDecoder() = default;

int JpegRowDecoder::Width() const {
  return static_cast<int>(impl_->d.cinfo.image_width);
}
int JpegRowDecoder::Height() const {
  return static_cast<int>(impl_->d.cinfo.image_height);
}
int JpegRowDecoder::Orientation() const {
  return impl_->orientation;
}
const Bytes& JpegRowDecoder::IccProfile() const {
  return impl_->icc;
}

void JpegRowDecoder::DecodeRows(std::uint8_t* rgba, const std::function<void(int)>& rowsDone) {
  const std::size_t stride = static_cast<std::size_t>(Width()) * 4;
  DecodeRowsInto([rgba, stride](int y) { return rgba + stride * static_cast<std::size_t>(y); },
                 rowsDone);
}

void JpegRowDecoder::DecodeRowsInto(const std::function<std::uint8_t*(int)>& rowAt,
                                    const std::function<void(int)>& rowsDone, bool bgra) {
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(Width()) * 4);
  if (!ReadPixels(&impl_->d, &rowAt, scratch.data(), &rowsDone, bgra)) impl_->d.Throw();
}

RgbaImage DecodeJpeg(ByteSpan data) {
  JpegRowDecoder decoder(data);
  RgbaImage image;
  image.width = decoder.Width();
  image.height = decoder.Height();
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  decoder.DecodeRows(image.rgba.data(), {});
  image.icc = decoder.IccProfile();
  return ApplyOrientation(std::move(image), decoder.Orientation());
}

Raster24 DecodeJpegOnWhite(ByteSpan data, Bytes* icc) {
  Raster24 raster;
  {
    Decompressor d;
    ReadCheckedHeader(&d, data);
    if (d.cinfo.out_color_space == JCS_EXT_RGBA && OrientationOf(d.cinfo) == 1) {
      raster = Raster24::ForOverwrite(static_cast<int>(d.cinfo.image_width),
                                      static_cast<int>(d.cinfo.image_height));
      if (!ReadBgrRows(&d, &raster)) d.Throw();
      if (icc != nullptr) *icc = d.IccProfile();
      return raster;
    }
  }
  // Grey, CMYK and turned pictures take the general road.
  RgbaImage image = DecodeJpeg(data);
  if (icc != nullptr) *icc = std::move(image.icc);
  return FlattenOnWhite(image);
}

}  // namespace hazewright
