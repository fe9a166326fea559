// A parallel batch's order: indices sorted by file size, handed out from both ends.
#include "imaging/run/batch_order.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <system_error>

namespace hazewright {

std::vector<std::uintmax_t> BatchOrder::FileSizes(const std::vector<std::string>& paths) {
  std::vector<std::uintmax_t> sizes;
  sizes.reserve(paths.size());
  for (const std::string& path : paths) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // An unreadable file counts as size 0, so it is handed out from the small end.
    sizes.push_back(error ? 0 : size);
  }
  return sizes;
}

BatchOrder::BatchOrder(const std::vector<std::uintmax_t>& sizes) : bySize_(sizes.size()) {
  std::iota(bySize_.begin(), bySize_.end(), 0);
  // Sorts descending; stable_sort keeps equal sizes in list order.
  std::stable_sort(bySize_.begin(), bySize_.end(),
                   [&](int a, int b) { return sizes[a] > sizes[b]; });
  // front_ starts at 0 and back_ one past the last, so every index lies between them.
  back_ = bySize_.size();
}

int BatchOrder::Next(bool largest) {
  const std::lock_guard lock(mutex_);
  if (front_ == back_) return -1;
  // The large end takes from front_ and the small end from back_; they meet when front_ == back_,
  // so each index goes out once. Example: sizes {5, 9, 1} give bySize_ {1, 0, 2}; Next(true) gives
  // 1, Next(false) gives 2, Next(true) gives 0, then -1.
  return largest ? bySize_[front_++] : bySize_[--back_];
}

std::size_t BatchOrder::Left() {
  const std::lock_guard lock(mutex_);
  return back_ - front_;
}

}  // namespace hazewright
