// Cancelling work in progress on a thread: reads, decoders and kernels stop at their next step.
#pragma once

#include <atomic>

namespace hazewright {

// While alive, file reads on this thread stop with CancelledError once *flag reads true, so
// Ctrl-C is not held up by a long read.
class ScopedReadCancel {
 public:
  explicit ScopedReadCancel(const std::atomic<bool>* flag);
  ~ScopedReadCancel();
  ScopedReadCancel(const ScopedReadCancel&) = delete;
  ScopedReadCancel& operator=(const ScopedReadCancel&) = delete;

 private:
  const std::atomic<bool>* previous_;
};

// While alive, work on this thread stops with CancelledError once *flag reads true: reads as
// with ScopedReadCancel, and decoders and kernels too (they call CheckCancel between rows or
// bands, and hand the flag to the helper threads they start). For a picture nobody waits for any
// more, also when its file is small and only the picture it claims is huge. A batch does not
// use it: images past their read finish.
class ScopedWorkCancel {
 public:
  explicit ScopedWorkCancel(const std::atomic<bool>* flag);
  ~ScopedWorkCancel();
  ScopedWorkCancel(const ScopedWorkCancel&) = delete;
  ScopedWorkCancel& operator=(const ScopedWorkCancel&) = delete;

 private:
  const std::atomic<bool>* previous_;
};

// Throws CancelledError once this thread's ScopedWorkCancel flag reads true.
void CheckCancel();
// This thread's ScopedWorkCancel flag (null when none), for the helper threads of one job.
const std::atomic<bool>* ThisThreadCancelFlag();
// Whether a read on this thread should stop: its ScopedReadCancel or ScopedWorkCancel flag is up.
bool ReadCancelRequested();

}  // namespace hazewright
