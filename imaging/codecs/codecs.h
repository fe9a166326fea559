// Decoders and encoders of every image format the two engines read and write.
// Decoders take the whole file in memory and deliver straight RGBA, turned upright where the
// format records an orientation, with the file's ICC profile when it is sound; every failure is
// an ImageError with the format's user-visible text, and a header beyond the size limits raises
// RasterTooLargeError before any pixel memory is allocated. Encoders return the file's bytes and
// write a given ICC profile into formats that can hold one; pixels are never converted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "imaging/base/buffers.h"
#include "imaging/base/raster.h"

namespace hazewright {

// ---- decoders --------------------------------------------------------------------------------
// 1/4/8/16/24/32 bits, BI_RGB, BI_RLE4, BI_RLE8, BI_BITFIELDS, bottom-up and top-down.
// Error: "Bitmap image is not valid".
RgbaImage DecodeBmp(ByteSpan data);
// Grayscale, RGB and CMYK (Adobe inverted too); EXIF orientation applied, so width and height are
// those of the upright picture. Error: "JPEG error #<libjpeg message code>", with libjpeg's text
// as the reason.
RgbaImage DecodeJpeg(ByteSpan data);
// The same decoding row by row, for callers that overlap it with later work.
class JpegRowDecoder {
 public:
  // Reads the header; errors as DecodeJpeg.
  explicit JpegRowDecoder(ByteSpan data);
  ~JpegRowDecoder();
  JpegRowDecoder(const JpegRowDecoder&) = delete;
  JpegRowDecoder& operator=(const JpegRowDecoder&) = delete;

  int Width() const;
  int Height() const;
  // The EXIF orientation (1 when the picture is stored upright); DecodeRows does not apply it.
  int Orientation() const;
  // The embedded ICC profile when sound; empty otherwise.
  const Bytes& IccProfile() const;
  // Writes the rows as stored, straight RGBA, Width() * 4 bytes each, into rgba, calling
  // rowsDone(n) from time to time once rows [0, n) are complete and at the end. Errors as
  // DecodeJpeg. Call once.
  void DecodeRows(std::uint8_t* rgba, const std::function<void(int)>& rowsDone);
  // The same with each row written where rowAt(y) says, asked just before row y is decoded (so
  // rowAt may wait for room). Call once, instead of DecodeRows. With bgra the rows come in the
  // order blue, green, red, alpha (always 255) instead, straight from the decoder.
  void DecodeRowsInto(const std::function<std::uint8_t*(int)>& rowAt,
                      const std::function<void(int)>& rowsDone, bool bgra = false);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// The picture flattened on white, as FlattenOnWhite(DecodeBmp(data)) and
// FlattenOnWhite(DecodeJpeg(data)) give it, with the same errors; 24-bit bitmaps and upright
// colour JPEGs are decoded straight into the raster, without the RGBA picture between. With icc,
// the JPEG's profile goes there as DecodeJpeg's image would hold it.
Raster24 DecodeBmpOnWhite(ByteSpan data);
Raster24 DecodeJpegOnWhite(ByteSpan data, Bytes* icc = nullptr);
// Every colour type and bit depth, interlaced too; the iCCP profile. Error: libpng's own message
// text ("PNG file is empty" for no data at all; "Read Error" for data that ends too soon, with the
// reason "Premature end of PNG file").
RgbaImage DecodePng(ByteSpan data);
// First frame only, composed onto the logical screen; transparent pixels get alpha 0.
// Error: giflib's own message text.
RgbaImage DecodeGif(ByteSpan data);
// First page only, turned upright by its orientation tag; the ICC profile tag. Error: libtiff's
// own message text.
RgbaImage DecodeTiff(ByteSpan data);
// First frame, turned upright by the orientation of an EXIF chunk; the ICCP chunk. Error text of
// our own, with libwebp's status as the reason where it gives one.
RgbaImage DecodeWebp(ByteSpan data);
// The largest image of the icon (BMP or PNG entries).
RgbaImage DecodeIco(ByteSpan data);
// Type 0 wireless bitmap.
RgbaImage DecodeWbmp(ByteSpan data);

// Formats recognised by content (magic bytes) for the Gaussian engine.
enum class SniffedFormat { kUnknown, kPng, kJpeg, kWebp, kGif, kBmp, kIco, kWbmp };
SniffedFormat SniffFormat(ByteSpan data);

// ---- encoders --------------------------------------------------------------------------------
// Uncompressed 24-bit Windows bitmap, bottom-up, BITMAPINFOHEADER.
Bytes EncodeBmp24(const Raster24& raster);
// The first kBmp24HeaderBytes bytes of EncodeBmp24(raster): file and info header. After them
// come the rows, bottom row first, each padded with zeros to raster.Stride() bytes.
inline constexpr std::size_t kBmp24HeaderBytes = 54;
std::array<std::uint8_t, kBmp24HeaderBytes> Bmp24Header(const Raster24& raster);
// The layout of a plain 24-bit bitmap, read from its first kBmp24HeaderBytes bytes: "BM",
// pixels right after a 40-byte info header, 24 bits, uncompressed, a size the decoder accepts.
// Its rows follow the header, each padded to four bytes (a Raster24's stride), the bottom row
// first unless topDown. Nothing for any other header: DecodeBmpOnWhite reads (or refuses) those.
struct Bmp24Layout {
  int width = 0;
  int height = 0;
  bool topDown = false;
};
std::optional<Bmp24Layout> PlainBmp24Layout(ByteSpan header);

struct JpegOptions {
  int quality = 90;
  bool optimizeHuffman = false;  // otherwise libjpeg's default (standard) tables
  ByteSpan icc{};                // written as APP2 "ICC_PROFILE" segments when not empty
  // Optimal tables from libjpeg's own two passes even where this build has our one-pass coder;
  // the bytes are the same, so only tests comparing the two ways set it.
  bool libjpegOptimizer = false;
};
// Baseline colour JPEG (YCbCr 4:2:0, libjpeg's defaults apart from the options).
Bytes EncodeJpeg(const Raster24& raster, const JpegOptions& options);
// The same from 3-byte pixels in the order blue, green, red, rows stride bytes apart.
Bytes EncodeJpegBgr(const std::uint8_t* pixels, int width, int height, std::size_t stride,
                    const JpegOptions& options);
// The same from 4-byte pixels in the order blue, green, red and an ignored fourth byte. With
// waitForRows, the encoder calls waitForRows(n) before it reads row n - 1, so rows may still be
// arriving from another thread; by then it has read every row below the previous call's n and
// needs them no more. An exception thrown there abandons the encoding. With ringRows (0: height)
// the pixels are a ring: row y at pixels + stride * (y mod ringRows).
Bytes EncodeJpegBgrx(const std::uint8_t* pixels, int width, int height, std::size_t stride,
                     const JpegOptions& options, const std::function<void(int)>& waitForRows = {},
                     int ringRows = 0);

// Bit depth 8, colour type 2, not interlaced; only IHDR, IDAT, IEND; deflate level 7; filter Sub
// on every row; IDAT chunks of at most 65535 bytes. A profile adds an iCCP chunk after IHDR.
Bytes EncodePngRgb(const Raster24& raster, ByteSpan icc = {});
// 8-bit RGBA, zlib level 6, libpng's adaptive row filters; iCCP as above.
Bytes EncodePngRgba(const RgbaImage& image, ByteSpan icc = {});

// Single frame, adaptive palette of at most 256 colours, Floyd-Steinberg diffusion, no
// transparent colour.
Bytes EncodeGif(const Raster24& raster);

// Single page, lossless; a profile goes into the ICC profile tag.
Bytes EncodeTiff(const Raster24& raster, ByteSpan icc = {});

// Lossy quality 100, method 3, with alpha (image is straight RGBA). A profile makes the file the
// extended format with an ICCP chunk. A side over kMaxWebpSide fails with kWebpCannotHold.
inline constexpr int kMaxWebpSide = 16383;
inline constexpr char kWebpCannotHold[] = "WebP cannot hold an image of this size";
Bytes EncodeWebp(const RgbaImage& image, ByteSpan icc = {});

}  // namespace hazewright
