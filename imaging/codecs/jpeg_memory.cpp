// libjpeg's large allocations served from the buffer pool instead of malloc.
//
// A decoder of a progressive file keeps every coefficient of the image (36 MB for a 12-megapixel
// photo), and whole-picture decodes ask for large row buffers; through malloc each image of a
// batch faults in those pages afresh, and photos of many sizes leave the heap fragmented.
// libjpeg asks for such memory through jpeg_get_large / jpeg_free_large, its replaceable system
// layer, which it calls through the dynamic linker: defining them in the program takes them over.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "imaging/buffers.h"

namespace {

// Room in front of each object for the size of the block beneath it, keeping libjpeg's
// alignment.
constexpr std::size_t kHeader = 64;

}  // namespace

extern "C" {

void* jpeg_get_large(j_common_ptr, std::size_t sizeofobject) {
  try {
    auto* block = static_cast<std::uint8_t*>(hazewright::AllocateBuffer(sizeofobject + kHeader));
    *reinterpret_cast<std::size_t*>(block) = sizeofobject + kHeader;
    return block + kHeader;
  } catch (...) {
    return nullptr;  // libjpeg reports its own out-of-memory error
  }
}

void jpeg_free_large(j_common_ptr, void* object, std::size_t) {
  if (object == nullptr) return;
  auto* block = static_cast<std::uint8_t*>(object) - kHeader;
  hazewright::ReleaseBuffer(block, *reinterpret_cast<std::size_t*>(block));
}

}  // extern "C"
