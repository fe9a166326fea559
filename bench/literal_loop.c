/* The yardstick for the internal engine: a plain C program that reads a 24-bit BMP, runs the
 * smoothing pass literally (byte by byte, in place, rows top to bottom) N times and writes the
 * BMP back. No vectors, no threads, no tricks: what a straightforward implementation costs.
 * Usage: literal_loop IN.bmp OUT.bmp PASSES */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint32_t U32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: literal_loop IN.bmp OUT.bmp PASSES\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (!in) return perror(argv[1]), 1;
  fseek(in, 0, SEEK_END);
  long size = ftell(in);
  fseek(in, 0, SEEK_SET);
  uint8_t* file = malloc((size_t)size);
  if (!file || fread(file, 1, (size_t)size, in) != (size_t)size) return perror("read"), 1;
  fclose(in);
  if (size < 54 || file[0] != 'B' || file[1] != 'M' || file[28] != 24 || U32(file + 30) != 0) {
    fprintf(stderr, "%s: not an uncompressed 24-bit BMP\n", argv[1]);
    return 1;
  }
  const int32_t width = (int32_t)U32(file + 18);
  const int32_t rawHeight = (int32_t)U32(file + 22);
  const int height = rawHeight < 0 ? -rawHeight : rawHeight;
  const size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
  uint8_t* pixels = file + U32(file + 10);
  const int passes = atoi(argv[3]);

  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 1; y <= height - 2; ++y) {
      /* Row 0 is the top row: bottom-up files store it last. */
      const uint8_t* above = pixels + stride * (size_t)(rawHeight < 0 ? y - 1 : height - y);
      uint8_t* row = pixels + stride * (size_t)(rawHeight < 0 ? y : height - 1 - y);
      for (int i = 3; i < 3 * (width - 1); ++i) {
        unsigned sum = 2u * row[i - 3] + 2u * row[i + 3] + above[i - 3] + above[i] +
                       above[i + 3] + row[i];
        row[i] = (uint8_t)(sum >> 3);
      }
    }
  }

  FILE* out = fopen(argv[2], "wb");
  if (!out || fwrite(file, 1, (size_t)size, out) != (size_t)size || fclose(out) != 0)
    return perror(argv[2]), 1;
  free(file);
  return 0;
}
