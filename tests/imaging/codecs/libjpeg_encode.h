// JPEG files made with libjpeg alone, for tests that check our codec against libjpeg itself.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <jpeglib.h>

#include "imaging/base/buffers.h"

namespace hazewright {

// pixels holds `components` bytes per pixel, rows top-down without padding; quality 100. extra
// runs after jpeg_set_defaults (colour space choices, other settings); markers after
// jpeg_start_compress.
inline Bytes MakeJpeg(int width, int height, J_COLOR_SPACE space, int components,
                      const Bytes& pixels, const std::function<void(j_compress_ptr)>& extra = {},
                      const std::function<void(j_compress_ptr)>& markers = {}) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  if (extra) extra(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  if (markers) markers(&cinfo);
  for (int y = 0; y < height; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(&pixels[std::size_t(y) * width * components]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace hazewright
