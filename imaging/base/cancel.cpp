// The per-thread cancel flags behind ScopedReadCancel and ScopedWorkCancel.
#include "imaging/base/cancel.h"

#include "imaging/base/error.h"

namespace hazewright {
namespace {

// A null pointer means no flag is installed on this thread. Each scope object below installs its
// flag for one thread only.
thread_local const std::atomic<bool>* readCancel = nullptr;
thread_local const std::atomic<bool>* workCancel = nullptr;

}  // namespace

// Keeps the outer flag and puts it back on destruction, so nested scopes work if they end in
// reverse order.
ScopedReadCancel::ScopedReadCancel(const std::atomic<bool>* flag) : previous_(readCancel) {
  readCancel = flag;
}

ScopedReadCancel::~ScopedReadCancel() {
  readCancel = previous_;
}

ScopedWorkCancel::ScopedWorkCancel(const std::atomic<bool>* flag) : previous_(workCancel) {
  workCancel = flag;
}

ScopedWorkCancel::~ScopedWorkCancel() {
  workCancel = previous_;
}

const std::atomic<bool>* ThisThreadCancelFlag() {
  return workCancel;
}

void CheckCancel() {
  // Only the work flag is checked here; a read flag alone never throws CancelledError.
  if (workCancel != nullptr && workCancel->load(std::memory_order_relaxed)) throw CancelledError();
}

bool ReadCancelRequested() {
  // Either flag stops a read, so cancelling work also stops file reads.
  return (readCancel != nullptr && readCancel->load()) ||
         (workCancel != nullptr && workCancel->load());
}

}  // namespace hazewright
