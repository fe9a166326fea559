// libjpeg's large memory for one of our compressors or decompressors, from the buffer pool.
//
// A decoder of a progressive file keeps every coefficient of the image (36 MB for a 12-megapixel
// photo), libjpeg's own optimal-table coding keeps as much, and whole-picture decodes ask for
// large row buffers; through malloc each image of a batch faults in those pages afresh, and
// photos of many sizes leave the heap fragmented. libjpeg takes such memory through the methods
// of its memory manager (jpeg_memory_mgr in jpeglib.h). Attach replaces the methods that hand out
// sample rows, coefficient blocks and whole-image arrays for one libjpeg object of ours, and
// keeps libjpeg's own for its small objects; libtiff, Qt's image plug-ins and anything else in
// the process that uses libjpeg keep libjpeg's manager untouched.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace hazewright {

class JpegLargeMemory {
 public:
  JpegLargeMemory() = default;
  JpegLargeMemory(const JpegLargeMemory&) = delete;
  JpegLargeMemory& operator=(const JpegLargeMemory&) = delete;
  // Gives back what the object still holds, also when an error exit skipped libjpeg's clean-up.
  ~JpegLargeMemory();

  // Right after jpeg_create_compress or jpeg_create_decompress, on the same thread as the
  // object's other calls. Takes cinfo->client_data; must outlive jpeg_destroy of the object.
  void Attach(j_common_ptr cinfo);

 private:
  struct Block {
    void* data;
    std::size_t bytes;
    int pool;
  };

  static JpegLargeMemory& Of(j_common_ptr cinfo);
  // bytes (rounded up to whole SIMD vectors) from the pool; null when memory ran out.
  void* Take(int pool, std::size_t bytes) noexcept;
  void Release(int pool) noexcept;  // pool -1: every block

  static void* AllocLarge(j_common_ptr cinfo, int pool, std::size_t bytes);
  static JSAMPARRAY AllocSarray(j_common_ptr cinfo, int pool, JDIMENSION width, JDIMENSION rows);
  static JBLOCKARRAY AllocBarray(j_common_ptr cinfo, int pool, JDIMENSION width, JDIMENSION rows);
  static jvirt_sarray_ptr RequestVirtSarray(j_common_ptr cinfo, int pool, boolean preZero,
                                            JDIMENSION width, JDIMENSION rows,
                                            JDIMENSION maxAccess);
  static jvirt_barray_ptr RequestVirtBarray(j_common_ptr cinfo, int pool, boolean preZero,
                                            JDIMENSION width, JDIMENSION rows,
                                            JDIMENSION maxAccess);
  static void RealizeVirtArrays(j_common_ptr cinfo);
  static JSAMPARRAY AccessVirtSarray(j_common_ptr cinfo, jvirt_sarray_ptr array, JDIMENSION first,
                                     JDIMENSION count, boolean writable);
  static JBLOCKARRAY AccessVirtBarray(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION first,
                                      JDIMENSION count, boolean writable);
  static void FreePool(j_common_ptr cinfo, int pool);
  static void SelfDestruct(j_common_ptr cinfo);

  std::vector<Block> blocks_;
  jvirt_sarray_ptr sampleArrays_ = nullptr;  // requested whole-image arrays, in libjpeg's pool
  jvirt_barray_ptr blockArrays_ = nullptr;
  // libjpeg's own methods that still run: its image pool and its end.
  void (*libjpegFreePool_)(j_common_ptr, int) = nullptr;
  void (*libjpegSelfDestruct_)(j_common_ptr) = nullptr;
};

}  // namespace hazewright
