// Huffman coding with optimal tables in one pass over the picture, for the JPEG saver.
//
// libjpeg computes optimal tables by keeping every quantised coefficient of the image (36 MB for
// a 12-megapixel photo), counting symbols in a slow scalar pass and then coding all blocks again
// once the picture is complete. Here libjpeg still does colour conversion, DCT, quantisation and
// the file's markers, but hands each block to us as it is made: we count its symbols and keep
// it as compact tokens (a symbol and its extra bits in two bytes, four when there are more than
// eight bits), then build the tables with libjpeg's own table builder and code the tokens. The file
// is byte for byte the one libjpeg writes with optimize_coding.
//
// It plugs into libjpeg's entropy encoder interface and calls its table builder, both of which
// libjpeg declares only for its own modules. The build therefore checks that the libjpeg-turbo at
// hand is one this coder was verified with (cmake/JpegCoder.cmake) and compiles it only then;
// kOwnJpegCoder tells the saver, which otherwise lets libjpeg's optimize_coding make the tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "imaging/base/buffers.h"

namespace hazewright {

#if defined(HAZEWRIGHT_OWN_JPEG_CODER)
inline constexpr bool kOwnJpegCoder = true;
#else
inline constexpr bool kOwnJpegCoder = false;
#endif

class JpegBitWriter;

class JpegHuffmanCoder {
 public:
  JpegHuffmanCoder() = default;
  JpegHuffmanCoder(const JpegHuffmanCoder&) = delete;
  JpegHuffmanCoder& operator=(const JpegHuffmanCoder&) = delete;

  // After jpeg_start_compress of a sequential Huffman-coded image with standard tables and no
  // restart markers: takes over the entropy coding of its one scan. Calls libjpeg's error exit
  // (a longjmp) when a coefficient cannot be coded or memory runs out.
  void Attach(j_compress_ptr cinfo);
  // After jpeg_finish_compress: builds the optimal tables (may call the error exit too).
  void BuildTables(j_compress_ptr cinfo);
  // The file: what libjpeg wrote (its markers with the standard tables, the scan header and the
  // end marker) with the optimal tables in place of the standard ones and the coded scan.
  // Throws ImageError when the written markers are not what Attach expects.
  Bytes Assemble(const std::uint8_t* written, std::size_t size) const;

  // Blocks are kept in chunks of this many bytes, none split between two.
  static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;

 private:
  // libjpeg's entropy encoder interface and a way back to us, in libjpeg's image pool as its own
  // modules are.
  struct Module;
  struct Chunk {
    Buffer bytes;
    std::size_t used = 0;
    std::vector<std::uint32_t> counts;  // symbols of the chunk's tokens, by table slot
  };
  // What a token's name means while a block of a given kind is coded: the code (see
  // DeriveCodes), the number of extra bits, and the kind from then on (a DC token's own).
  struct Meaning {
    std::uint32_t code;
    std::uint32_t size;
    std::uint32_t kind;
  };
  static boolean EncodeMcu(j_compress_ptr cinfo, JBLOCKROW* mcu);
  static void StartPass(j_compress_ptr, boolean) {}
  static void FinishPass(j_compress_ptr) {}

  // False when no room could be made for one more block.
  bool Reserve() noexcept;
  // False when a coefficient is out of range for 8-bit baseline coding.
  bool Tokenize(const JCOEF* block, int blockInMcu) noexcept;
  std::vector<Meaning> Meanings() const;
  std::uint64_t ChunkBits(const Chunk& chunk) const;
  // Codes the tokens of chunks [first, last) through writer into out, growing out as needed.
  void CodeChunks(std::size_t first, std::size_t last, const std::vector<Meaning>& meanings,
                  Bytes& out, JpegBitWriter& writer) const;
  void WriteScan(Bytes& out, std::size_t& used) const;

  std::vector<Chunk> chunks_;
  std::uint32_t* chunkCounts_ = nullptr;  // the last chunk's counts
  int blocksInMcu_ = 0;
  int componentOf_[C_MAX_BLOCKS_IN_MCU] = {};  // component of each block of an MCU
  // Tables by slot: DC tables first, then AC tables.
  static constexpr int kTables = 2 * NUM_HUFF_TBLS;
  // A block's kind: which pair of tables codes it (at most one pair per component).
  int kinds_ = 0;
  int kindOf_[C_MAX_BLOCKS_IN_MCU] = {};
  int kindDc_[MAX_COMPS_IN_SCAN] = {};  // slots of each kind's tables
  int kindAc_[MAX_COMPS_IN_SCAN] = {};
  int lastDc_[MAX_COMPS_IN_SCAN] = {};
  bool used_[kTables] = {};
  JHUFF_TBL tables_[kTables] = {};
  std::uint32_t codes_[kTables][256] = {};  // see DeriveCodes
};

}  // namespace hazewright
