// libjpeg's large memory for our own libjpeg objects, served from the buffer pool.
#include "imaging/codecs/jpeg_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <jerror.h>

#include "imaging/base/buffers.h"

// The whole-image arrays libjpeg asks for (jpeglib.h leaves their layout to the memory manager).
// They are always held in memory whole, as libjpeg's own manager holds them where it has no
// backing store, so an access is a row offset.
struct jvirt_sarray_control {
  JSAMPARRAY rows;  // null until realised
  JDIMENSION width;
  JDIMENSION height;
  JDIMENSION maxAccess;
  bool preZero;
  jvirt_sarray_control* next;
};

struct jvirt_barray_control {
  JBLOCKARRAY rows;
  JDIMENSION width;
  JDIMENSION height;
  JDIMENSION maxAccess;
  bool preZero;
  jvirt_barray_control* next;
};

namespace hazewright {
namespace {

// libjpeg-turbo pads every sample row to whole 64-byte lines and its SIMD code reads and writes
// whole vectors up to that end; blocks keep the same alignment and padding.
constexpr std::size_t kAlign = 64;

std::size_t RoundUp(std::size_t bytes) {
  return (bytes + kAlign - 1) / kAlign * kAlign;
}

// These functions are called from libjpeg and leave through its error exit (a longjmp): their
// frames hold trivially destructible locals only.

template <class Array>
Array* Request(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION width, JDIMENSION rows,
               JDIMENSION maxAccess, Array*& list) {
  // libjpeg's own rule: whole-image arrays live exactly as long as the image.
  if (pool != JPOOL_IMAGE) ERREXIT1(cinfo, JERR_BAD_POOL_ID, pool);
  auto* array = static_cast<Array*>((*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, sizeof(Array)));
  *array = Array{nullptr, width, rows, maxAccess, preZero != FALSE, list};
  list = array;
  return array;
}

template <class Array>
auto Access(j_common_ptr cinfo, Array* array, JDIMENSION first, JDIMENSION count) {
  if (array->rows == nullptr || count > array->maxAccess || first > array->height ||
      count > array->height - first) {
    ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  }
  return array->rows + first;
}

}  // namespace

JpegLargeMemory::~JpegLargeMemory() {
  Release(-1);
}

void JpegLargeMemory::Attach(j_common_ptr cinfo) {
  cinfo->client_data = this;
  jpeg_memory_mgr* mem = cinfo->mem;
  libjpegFreePool_ = mem->free_pool;
  libjpegSelfDestruct_ = mem->self_destruct;
  mem->alloc_large = AllocLarge;
  mem->alloc_sarray = AllocSarray;
  mem->alloc_barray = AllocBarray;
  mem->request_virt_sarray = RequestVirtSarray;
  mem->request_virt_barray = RequestVirtBarray;
  mem->realize_virt_arrays = RealizeVirtArrays;
  mem->access_virt_sarray = AccessVirtSarray;
  mem->access_virt_barray = AccessVirtBarray;
  mem->free_pool = FreePool;
  mem->self_destruct = SelfDestruct;
}

JpegLargeMemory& JpegLargeMemory::Of(j_common_ptr cinfo) {
  return *static_cast<JpegLargeMemory*>(cinfo->client_data);
}

void* JpegLargeMemory::Take(int pool, std::size_t bytes) noexcept {
  const std::size_t rounded = RoundUp(std::max<std::size_t>(bytes, 1));
  void* data = nullptr;
  try {
    if (blocks_.size() == blocks_.capacity())
      blocks_.reserve(std::max<std::size_t>(16, 2 * blocks_.capacity()));
    data = AllocateBuffer(rounded);
  } catch (...) {
    return nullptr;
  }
  blocks_.push_back({data, rounded, pool});
  return data;
}

void JpegLargeMemory::Release(int pool) noexcept {
  std::erase_if(blocks_, [pool](const Block& block) {
    if (pool >= 0 && block.pool != pool) return false;
    ReleaseBuffer(block.data, block.bytes);
    return true;
  });
}

void* JpegLargeMemory::AllocLarge(j_common_ptr cinfo, int pool, std::size_t bytes) {
  if (pool < 0 || pool >= JPOOL_NUMPOOLS) ERREXIT1(cinfo, JERR_BAD_POOL_ID, pool);
  if (bytes > SIZE_MAX - kAlign) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  void* data = Of(cinfo).Take(pool, bytes);
  if (data == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  return data;
}

JSAMPARRAY JpegLargeMemory::AllocSarray(j_common_ptr cinfo, int pool, JDIMENSION width,
                                        JDIMENSION rows) {
  const std::size_t stride = RoundUp(std::size_t{width} * sizeof(JSAMPLE));
  if (rows != 0 && stride > (SIZE_MAX - kAlign) / rows) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  auto* pointers = static_cast<JSAMPARRAY>(
      (*cinfo->mem->alloc_small)(cinfo, pool, std::max<JDIMENSION>(rows, 1) * sizeof(JSAMPROW)));
  auto* data = static_cast<JSAMPLE*>(AllocLarge(cinfo, pool, stride * rows));
  for (JDIMENSION r = 0; r < rows; ++r) pointers[r] = data + r * stride;
  return pointers;
}

JBLOCKARRAY JpegLargeMemory::AllocBarray(j_common_ptr cinfo, int pool, JDIMENSION width,
                                         JDIMENSION rows) {
  const std::size_t stride = std::size_t{width} * sizeof(JBLOCK);
  if (rows != 0 && stride > (SIZE_MAX - kAlign) / rows) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  auto* pointers = static_cast<JBLOCKARRAY>(
      (*cinfo->mem->alloc_small)(cinfo, pool, std::max<JDIMENSION>(rows, 1) * sizeof(JBLOCKROW)));
  auto* data = static_cast<JBLOCKROW>(AllocLarge(cinfo, pool, stride * rows));
  for (JDIMENSION r = 0; r < rows; ++r) pointers[r] = data + std::size_t{r} * width;
  return pointers;
}

jvirt_sarray_ptr JpegLargeMemory::RequestVirtSarray(j_common_ptr cinfo, int pool, boolean preZero,
                                                    JDIMENSION width, JDIMENSION rows,
                                                    JDIMENSION maxAccess) {
  return Request(cinfo, pool, preZero, width, rows, maxAccess, Of(cinfo).sampleArrays_);
}

jvirt_barray_ptr JpegLargeMemory::RequestVirtBarray(j_common_ptr cinfo, int pool, boolean preZero,
                                                    JDIMENSION width, JDIMENSION rows,
                                                    JDIMENSION maxAccess) {
  return Request(cinfo, pool, preZero, width, rows, maxAccess, Of(cinfo).blockArrays_);
}

void JpegLargeMemory::RealizeVirtArrays(j_common_ptr cinfo) {
  JpegLargeMemory& self = Of(cinfo);
  // Arrays asked to start zeroed are zeroed whole at once; libjpeg zeroes them row by row as they
  // are first reached, to the same effect.
  for (jvirt_sarray_ptr a = self.sampleArrays_; a != nullptr; a = a->next) {
    if (a->rows != nullptr) continue;
    a->rows = AllocSarray(cinfo, JPOOL_IMAGE, a->width, a->height);
    if (a->preZero)
      for (JDIMENSION r = 0; r < a->height; ++r) std::memset(a->rows[r], 0, a->width);
  }
  for (jvirt_barray_ptr a = self.blockArrays_; a != nullptr; a = a->next) {
    if (a->rows != nullptr) continue;
    a->rows = AllocBarray(cinfo, JPOOL_IMAGE, a->width, a->height);
    if (a->preZero && a->height > 0)
      std::memset(a->rows[0], 0, std::size_t{a->width} * a->height * sizeof(JBLOCK));
  }
}

JSAMPARRAY JpegLargeMemory::AccessVirtSarray(j_common_ptr cinfo, jvirt_sarray_ptr array,
                                             JDIMENSION first, JDIMENSION count, boolean) {
  return Access(cinfo, array, first, count);
}

JBLOCKARRAY JpegLargeMemory::AccessVirtBarray(j_common_ptr cinfo, jvirt_barray_ptr array,
                                              JDIMENSION first, JDIMENSION count, boolean) {
  return Access(cinfo, array, first, count);
}

void JpegLargeMemory::FreePool(j_common_ptr cinfo, int pool) {
  JpegLargeMemory& self = Of(cinfo);
  self.Release(pool);
  // The arrays' records lie in libjpeg's image pool, which goes next.
  if (pool == JPOOL_IMAGE) {
    self.sampleArrays_ = nullptr;
    self.blockArrays_ = nullptr;
  }
  self.libjpegFreePool_(cinfo, pool);
}

void JpegLargeMemory::SelfDestruct(j_common_ptr cinfo) {
  JpegLargeMemory& self = Of(cinfo);
  self.Release(-1);
  self.sampleArrays_ = nullptr;
  self.blockArrays_ = nullptr;
  cinfo->client_data = nullptr;
  self.libjpegSelfDestruct_(cinfo);
}

}  // namespace hazewright
