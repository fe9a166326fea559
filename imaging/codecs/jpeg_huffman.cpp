// Optimal-table Huffman coding for the JPEG saver: symbol counts and tokens as blocks are made.
#include "imaging/codecs/jpeg_huffman.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include <jerror.h>
extern "C" {
#include <jpegint.h>
}

#include "imaging/base/error.h"
#include "imaging/base/thread_pool.h"

// libjpeg's builder of an optimal table from symbol counts (exported, declared in a header it
// does not install). Using it keeps our tables exactly libjpeg's, ties included.
extern "C" void jpeg_gen_optimal_table(j_compress_ptr cinfo, JHUFF_TBL* htbl, long freq[]);

namespace hazewright {

struct JpegHuffmanCoder::Module {
  jpeg_entropy_encoder pub;  // first: libjpeg sees only this
  JpegHuffmanCoder* owner;
};

namespace {

// Position in the block (row by row) of the k-th coefficient in coding (zigzag) order.
constexpr int kNaturalOrder[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                   12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                   35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                   58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Largest magnitude categories of 8-bit baseline coding (libjpeg refuses larger ones alike).
constexpr int kMaxDcSize = 11;
constexpr int kMaxAcSize = 10;
constexpr std::uint8_t kEndOfBlock = 0x00;
constexpr std::uint8_t kZeroRun16 = 0xF0;

// A token is a 16-bit word: the low byte names the symbol, the high byte holds the symbol's extra
// bits, and a second word follows with the rest of them when there are more than eight. AC
// tokens name their symbol itself; a DC token, which starts each block, names its size and the
// block's kind (which tables code the block) with a byte no AC symbol uses (sizes 11 to 15), so
// that the scan is coded in one flat loop that switches tables at each DC token.
using Token = std::uint16_t;
constexpr int kMaxKinds = MAX_COMPS_IN_SCAN;
constexpr int kDcSizes = 12;
constexpr int TokenName(int kind, int dcSize) {
  const int u = kind * kDcSizes + dcSize;
  return (u / 5) << 4 | (11 + u % 5);
}
static_assert(TokenName(kMaxKinds - 1, kDcSizes - 1) <= 0xFF);

// A block has at most a DC token and 63 AC tokens, each of two words, and an end of block; the
// second word is always written, so one more.
constexpr std::size_t kMaxBlockBytes = (2 * 64 + 1 + 1) * sizeof(Token);

// Tokens are coded in runs with room made first for the longest coding of each: 27 bits, twice
// that with stuffing.
constexpr std::size_t kRunTokens = 4096;
constexpr std::size_t kMaxTokenBytes = 7;

// The low size bits of a coefficient as JPEG codes them: negative values one less.
inline std::uint32_t ExtraBits(int value, int size) {
  const auto bits = static_cast<std::uint32_t>(value < 0 ? value - 1 : value);
  return bits & ((1u << size) - 1);
}

// Branch-free: sizes vary from token to token too much for branches to be predicted.
inline Token* PutToken(Token* out, int name, std::uint32_t extra, int size) {
  out[0] = static_cast<Token>(name | (extra & 0xFF) << 8);
  out[1] = static_cast<Token>(extra >> 8);
  return out + 1 + (size > 8);
}

// Bit z of entry [b][v]: the coefficient at coding position z is at block position 8b + i for a
// bit i of v. Turns a mask of non-zero coefficients in block order into one in coding order
// eight positions at a time.
struct CodingOrderTable {
  std::uint64_t bits[8][256];
};
constexpr CodingOrderTable MakeCodingOrderTable() {
  int codingPosition[64] = {};
  for (int k = 0; k < 64; ++k) codingPosition[kNaturalOrder[k]] = k;
  CodingOrderTable table{};
  for (int b = 0; b < 8; ++b)
    for (int v = 0; v < 256; ++v)
      for (int i = 0; i < 8; ++i)
        if (v >> i & 1) table.bits[b][v] |= std::uint64_t{1} << codingPosition[8 * b + i];
  return table;
}
constexpr CodingOrderTable kCodingOrder = MakeCodingOrderTable();

// Bit p set when coefficient p (block order) is not zero. Four coefficients per 64-bit word:
// the top bit of each 16-bit lane says "not zero", and one multiplication gathers the four.
std::uint64_t NonZeroMask(const JCOEF* block) {
  if constexpr (std::endian::native == std::endian::little && sizeof(JCOEF) == 2) {
    constexpr std::uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFull;
    constexpr std::uint64_t kGather = (1ull << 48) | (1ull << 33) | (1ull << 18) | (1ull << 3);
    std::uint64_t mask = 0;
    for (int w = 0; w < 16; ++w) {
      std::uint64_t x;
      std::memcpy(&x, block + 4 * w, sizeof x);
      const std::uint64_t top = (((x & kLow15) + kLow15) | x) & ~kLow15;
      mask |= (((top >> 15) * kGather) >> 48 & 0xF) << (4 * w);
    }
    return mask;
  } else {
    std::uint64_t mask = 0;
    for (int p = 0; p < 64; ++p) mask |= static_cast<std::uint64_t>(block[p] != 0) << p;
    return mask;
  }
}

std::uint64_t ToCodingOrder(std::uint64_t natural) {
  std::uint64_t coding = 0;
  for (int b = 0; b < 8; ++b) coding |= kCodingOrder.bits[b][natural >> (8 * b) & 0xFF];
  return coding;
}

// Each symbol's code with room below it for the symbol's extra bits (sizeOf(symbol) of them), so
// a token goes out in one piece: the code in the top 27 bits, the length of both in the low 5.
template <class SizeOf>
void DeriveCodes(const JHUFF_TBL& table, std::uint32_t* codes, SizeOf sizeOf) {
  int p = 0;
  std::uint32_t code = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < table.bits[length]; ++i) {
      const int symbol = table.huffval[p++];
      const int extra = sizeOf(symbol);
      codes[symbol] = (code << extra) << 5 | static_cast<std::uint32_t>(length + extra);
      ++code;
    }
    code <<= 1;
  }
}

}  // namespace

// Bits out, most significant first, with a zero byte after each 0xFF as JPEG requires.
class JpegBitWriter {
 public:
  // leadingBits: zero bits taken as already written, for a part of the scan that starts inside a
  // byte (they are never stuffed: a byte that starts with zeros is not 0xFF).
  explicit JpegBitWriter(std::uint8_t* out, int leadingBits = 0) : out_(out), count_(leadingBits) {}
  // At most 32 bits at a time.
  void Put(std::uint32_t bits, int length) {
    acc_ = (acc_ << length) | bits;
    count_ += length;
    if (count_ >= 32) DrainWord();
  }
  // Pads the last byte with one bits.
  std::uint8_t* Finish() {
    Put(0x7F, 7);
    while (count_ >= 8) PutByte(static_cast<std::uint8_t>(acc_ >> (count_ -= 8)));
    return out_;
  }
  // Writes the whole bytes; returns the bits left over (fewer than eight), at the top of a byte.
  std::uint8_t Remainder(int& bits) {
    while (count_ >= 8) PutByte(static_cast<std::uint8_t>(acc_ >> (count_ -= 8)));
    bits = count_;
    return static_cast<std::uint8_t>(acc_ << (8 - count_));
  }
  std::uint8_t* Position() const { return out_; }
  void Rebase(std::uint8_t* out) { out_ = out; }

 private:
  // Four bytes at once unless one of them is 0xFF and needs its stuffing.
  void DrainWord() {
    count_ -= 32;
    const auto word = static_cast<std::uint32_t>(acc_ >> count_);
    const std::uint32_t inverse = ~word;
    if (((inverse - 0x01010101u) & ~inverse & 0x80808080u) == 0) {
      const std::uint8_t bytes[4] = {
          static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
          static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
      std::memcpy(out_, bytes, 4);
      out_ += 4;
    } else {
      for (int shift = 24; shift >= 0; shift -= 8)
        PutByte(static_cast<std::uint8_t>(word >> shift));
    }
  }
  void PutByte(std::uint8_t byte) {
    *out_++ = byte;
    if (byte == 0xFF) *out_++ = 0;
  }
  std::uint8_t* out_;
  std::uint64_t acc_ = 0;
  int count_;
};

void JpegHuffmanCoder::Attach(j_compress_ptr cinfo) {
  blocksInMcu_ = cinfo->blocks_in_MCU;
  for (int b = 0; b < blocksInMcu_; ++b) {
    const int ci = cinfo->MCU_membership[b];
    const jpeg_component_info* comp = cinfo->cur_comp_info[ci];
    const int dc = comp->dc_tbl_no;
    const int ac = NUM_HUFF_TBLS + comp->ac_tbl_no;
    int kind = 0;
    while (kind < kinds_ && (kindDc_[kind] != dc || kindAc_[kind] != ac)) ++kind;
    if (kind == kinds_) {
      kindDc_[kind] = dc;
      kindAc_[kind] = ac;
      ++kinds_;
    }
    componentOf_[b] = ci;
    kindOf_[b] = kind;
    used_[dc] = true;
    used_[ac] = true;
  }
  auto* module = static_cast<Module*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, sizeof(Module)));
  *module = Module{{StartPass, EncodeMcu, FinishPass}, this};
  cinfo->entropy = &module->pub;
}

boolean JpegHuffmanCoder::EncodeMcu(j_compress_ptr cinfo, JBLOCKROW* mcu) {
  JpegHuffmanCoder* self = reinterpret_cast<Module*>(cinfo->entropy)->owner;
  for (int b = 0; b < self->blocksInMcu_; ++b) {
    if (!self->Reserve()) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    if (!self->Tokenize(mcu[b][0], b)) ERREXIT(cinfo, JERR_BAD_DCT_COEF);
  }
  return TRUE;
}

bool JpegHuffmanCoder::Reserve() noexcept {
  if (!chunks_.empty() && kChunkBytes - chunks_.back().used >= kMaxBlockBytes) return true;
  try {
    chunks_.push_back({Buffer(kChunkBytes), 0, std::vector<std::uint32_t>(kTables * 256)});
    chunkCounts_ = chunks_.back().counts.data();
    return true;
  } catch (...) {
    return false;
  }
}

bool JpegHuffmanCoder::Tokenize(const JCOEF* block, int blockInMcu) noexcept {
  Chunk& chunk = chunks_.back();
  auto* const start = reinterpret_cast<Token*>(chunk.bytes.Data() + chunk.used);
  Token* out = start;

  const int ci = componentOf_[blockInMcu];
  const int kind = kindOf_[blockInMcu];
  const int diff = block[0] - lastDc_[ci];
  lastDc_[ci] = block[0];
  const int dcSize = std::bit_width(static_cast<unsigned>(diff < 0 ? -diff : diff));
  if (dcSize > kMaxDcSize) return false;
  ++chunkCounts_[kindDc_[kind] * 256 + dcSize];
  out = PutToken(out, TokenName(kind, dcSize), ExtraBits(diff, dcSize), dcSize);

  // Which coefficients are non-zero, in coding order: the work below is per non-zero one.
  std::uint64_t nonZero = ToCodingOrder(NonZeroMask(block)) & ~std::uint64_t{1};
  std::uint32_t* counts = chunkCounts_ + kindAc_[kind] * 256;
  int last = 0;
  while (nonZero != 0) {
    const int k = std::countr_zero(nonZero);
    nonZero &= nonZero - 1;
    int run = k - last - 1;
    for (; run > 15; run -= 16) {
      ++counts[kZeroRun16];
      *out++ = kZeroRun16;
    }
    const int value = block[kNaturalOrder[k]];
    const int size = std::bit_width(static_cast<unsigned>(value < 0 ? -value : value));
    if (size > kMaxAcSize) return false;
    const int symbol = run << 4 | size;
    ++counts[symbol];
    out = PutToken(out, symbol, ExtraBits(value, size), size);
    last = k;
  }
  if (last < 63) {
    ++counts[kEndOfBlock];
    *out++ = kEndOfBlock;
  }
  chunk.used += static_cast<std::size_t>(out - start) * sizeof(Token);
  return true;
}

void JpegHuffmanCoder::BuildTables(j_compress_ptr cinfo) {
  for (int t = 0; t < kTables; ++t) {
    if (!used_[t]) continue;
    long freq[257] = {};
    for (const Chunk& chunk : chunks_)
      for (int s = 0; s < 256; ++s) freq[s] += chunk.counts[t * 256 + s];
    jpeg_gen_optimal_table(cinfo, &tables_[t], freq);
    // DC symbols are the number of extra bits; AC symbols have it in their low four bits.
    const bool isAc = t >= NUM_HUFF_TBLS;
    DeriveCodes(tables_[t], codes_[t], [isAc](int s) { return isAc ? s & 15 : s; });
  }
}

std::vector<JpegHuffmanCoder::Meaning> JpegHuffmanCoder::Meanings() const {
  std::vector<Meaning> meanings(static_cast<std::size_t>(kMaxKinds) * 256, Meaning{0, 0, 0});
  for (int kind = 0; kind < kinds_; ++kind) {
    Meaning* m = &meanings[static_cast<std::size_t>(kind) * 256];
    for (int s = 0; s < 256; ++s)
      m[s] = {codes_[kindAc_[kind]][s], static_cast<std::uint32_t>(s & 15),
              static_cast<std::uint32_t>(kind)};
    for (int other = 0; other < kinds_; ++other)
      for (int z = 0; z < kDcSizes; ++z)
        m[TokenName(other, z)] = {codes_[kindDc_[other]][z], static_cast<std::uint32_t>(z),
                                  static_cast<std::uint32_t>(other)};
  }
  return meanings;
}

std::uint64_t JpegHuffmanCoder::ChunkBits(const Chunk& chunk) const {
  std::uint64_t bits = 0;
  for (int t = 0; t < kTables; ++t)
    for (int s = 0; s < 256; ++s)
      bits += std::uint64_t{chunk.counts[t * 256 + s]} * (codes_[t][s] & 31);
  return bits;
}

void JpegHuffmanCoder::CodeChunks(std::size_t first, std::size_t last,
                                  const std::vector<Meaning>& meanings, Bytes& out,
                                  JpegBitWriter& writer) const {
  // A part always starts with a block, so with a DC token, which sets the kind.
  std::uint32_t kind = 0;
  for (std::size_t c = first; c < last; ++c) {
    const auto* in = reinterpret_cast<const Token*>(chunks_[c].bytes.Data());
    const Token* const end = in + chunks_[c].used / sizeof(Token);
    while (in < end) {
      const std::size_t at = static_cast<std::size_t>(writer.Position() - out.data());
      if (out.size() - at < kRunTokens * kMaxTokenBytes + 16) {
        out.resize(out.size() + out.size() / 2 + kRunTokens * kMaxTokenBytes + 16);
        writer.Rebase(out.data() + at);
      }
      for (const Token* const stop = in + std::min<std::size_t>(kRunTokens, end - in); in < stop;) {
        const std::uint32_t token = *in;
        const Meaning& m = meanings[kind * 256 + (token & 0xFF)];
        // The word after the token is read whether or not it holds more of its bits (the store
        // always has a word to spare) and masked off when it does not.
        const std::uint32_t extra =
            ((token >> 8) | std::uint32_t{in[1]} << 8) & ((1u << m.size) - 1);
        in += 1 + (m.size > 8);
        writer.Put(m.code >> 5 | extra, static_cast<int>(m.code & 31));
        kind = m.kind;
      }
    }
  }
}

void JpegHuffmanCoder::WriteScan(Bytes& out, std::size_t& used) const {
  const std::vector<Meaning> meanings = Meanings();
  auto finish = [](Bytes& bytes, JpegBitWriter& writer) {
    const std::size_t at = static_cast<std::size_t>(writer.Position() - bytes.data());
    if (bytes.size() - at < 16) {
      bytes.resize(bytes.size() + 16);
      writer.Rebase(bytes.data() + at);
    }
    return static_cast<std::size_t>(writer.Finish() - bytes.data());
  };
  const std::size_t count = chunks_.size();
  if (count < 2) {
    JpegBitWriter writer(out.data() + used);
    CodeChunks(0, count, meanings, out, writer);
    used = finish(out, writer);
    return;
  }

  // A long scan is coded in two halves at once. The second half starts at the bit where the
  // first will end, which the chunks' symbol counts tell beforehand; the byte they share is
  // joined afterwards (its stuffing decided then: only a whole byte can be 0xFF).
  const std::size_t split = count / 2;
  std::uint64_t firstBits = 0, secondBits = 0;
  for (std::size_t c = 0; c < count; ++c)
    (c < split ? firstBits : secondBits) += ChunkBits(chunks_[c]);
  const int phase = static_cast<int>(firstBits % 8);
  Bytes second;
  std::size_t secondUsed = 0;
  int leftBits = 0;
  std::uint8_t left = 0;
  ThreadPool::Process().ParallelFor(2, 2, [&](int half) {
    if (half == 1) {
      second.resize(secondBits / 8 + secondBits / 8 / 128 + kRunTokens * kMaxTokenBytes + 64);
      JpegBitWriter writer(second.data(), phase);
      CodeChunks(split, count, meanings, second, writer);
      secondUsed = finish(second, writer);
      return;
    }
    JpegBitWriter writer(out.data() + used);
    CodeChunks(0, split, meanings, out, writer);
    left = writer.Remainder(leftBits);
    used = static_cast<std::size_t>(writer.Position() - out.data());
  });
  if (leftBits != phase || secondUsed == 0)
    throw ImageError("JPEG error: the halves of the scan do not meet");
  if (out.size() - used < secondUsed + 1) out.resize(used + secondUsed + 1);
  std::size_t from = 0;
  if (phase > 0) {
    const auto joined = static_cast<std::uint8_t>(left | second[0]);
    out[used++] = joined;
    if (joined == 0xFF) out[used++] = 0;
    from = 1;
  }
  std::memcpy(out.data() + used, second.data() + from, secondUsed - from);
  used += secondUsed - from;
}

Bytes JpegHuffmanCoder::Assemble(const std::uint8_t* written, std::size_t size) const {
  const ImageError malformed("JPEG error: unexpected markers from the encoder");
  if (size < 4 || written[0] != 0xFF || written[1] != 0xD8) throw malformed;
  // Room for the markers with full tables, the scan with the stuffing of a photo (a zero byte
  // after about one byte in 256), the last run's worst case and the end marker: the buffer is
  // grown only for pictures whose scan is unusually rich in 0xFF bytes.
  std::uint64_t scanBits = 0;
  for (const Chunk& chunk : chunks_) scanBits += ChunkBits(chunk);
  const std::uint64_t scanBytes = scanBits / 8 + 1;
  Bytes out(size + 8 * (17 + 256) + scanBytes + scanBytes / 128 + kRunTokens * kMaxTokenBytes + 64);
  std::size_t used = 0;
  auto put = [&](const std::uint8_t* bytes, std::size_t n) {
    std::memcpy(out.data() + used, bytes, n);
    used += n;
  };
  put(written, 2);
  std::size_t pos = 2;
  for (;;) {
    if (pos + 4 > size || written[pos] != 0xFF) throw malformed;
    const int marker = written[pos + 1];
    const std::size_t end = pos + 2 + (std::size_t{written[pos + 2]} << 8 | written[pos + 3]);
    if (end > size) throw malformed;
    if (marker != 0xC4) {
      put(written + pos, end - pos);
    } else {
      // One table per marker, as libjpeg writes them, each replaced by ours.
      for (std::size_t q = pos + 4; q < end;) {
        if (q + 17 > end) throw malformed;
        const int index = written[q];
        const int tableNumber = index & 15;
        const bool isAc = (index >> 4) != 0;
        const int slot = (isAc ? NUM_HUFF_TBLS : 0) + tableNumber;
        if (tableNumber >= NUM_HUFF_TBLS || !used_[slot]) throw malformed;
        const JHUFF_TBL& table = tables_[slot];
        int count = 0, oldCount = 0;
        for (int i = 1; i <= 16; ++i) {
          count += table.bits[i];
          oldCount += written[q + i];
        }
        const std::uint8_t head[5] = {0xFF, 0xC4, static_cast<std::uint8_t>((count + 19) >> 8),
                                      static_cast<std::uint8_t>(count + 19),
                                      static_cast<std::uint8_t>(index)};
        put(head, sizeof head);
        put(table.bits + 1, 16);
        put(table.huffval, static_cast<std::size_t>(count));
        q += 17 + static_cast<std::size_t>(oldCount);
      }
    }
    pos = end;
    if (marker == 0xDA) break;
  }
  if (size - pos != 2 || written[pos] != 0xFF || written[pos + 1] != 0xD9) throw malformed;
  WriteScan(out, used);
  if (out.size() - used < 2) out.resize(used + 2);
  out[used++] = 0xFF;
  out[used++] = 0xD9;
  out.resize(used);
  return out;
}

}  // namespace hazewright
