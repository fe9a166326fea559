// The order in which a parallel batch hands out its images: by file size, from both ends.
//
// An image's working memory grows with its file. Handed out in list order, two workers sooner or
// later hold the batch's two largest photos at once, and the longer the batch the likelier that
// is, so a batch of 200 photos would peak higher than one of 50 of the same kind. Here half the
// workers take the largest image left and the other half the smallest: the large images meet
// small ones, the two ends meet in the middle of the sizes, and the peak depends on the spread of
// sizes, not on the batch's length. Large images first also keeps a long one from finishing the
// batch alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace hazewright {

class BatchOrder {
 public:
  // sizes: the images' file sizes in list order; equal sizes go in list order, so all zeros
  // keep the list's order.
  explicit BatchOrder(const std::vector<std::uintmax_t>& sizes);
  // The sizes of the files (an unreadable one counts as empty: it fails as soon as it is read).
  static std::vector<std::uintmax_t> FileSizes(const std::vector<std::string>& paths);

  // Whether worker number `worker` of a parallel run takes from the large end.
  static bool TakesLargest(int worker) { return worker % 2 == 0; }
  // The index of the next image for a worker at that end; -1 once every image is handed out.
  int Next(bool largest);
  // Images not handed out yet.
  std::size_t Left();

 private:
  std::mutex mutex_;
  std::vector<int> bySize_;  // indices, largest file first
  std::size_t front_ = 0;
  std::size_t back_ = 0;  // one past the smallest not handed out
};

}  // namespace hazewright
