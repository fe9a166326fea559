// The process's thread pool: parallel loops whose callers do their share, and tasks run beside
// their caller.
#include "imaging/base/thread_pool.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "imaging/base/cancel.h"
#include "imaging/base/threads.h"

namespace hazewright {
namespace {

// One ParallelFor call's state, shared with helpers that may only get a thread after the call
// has returned: those find no part left and touch nothing else.
struct Loop {
  int parts = 0;
  const std::function<void(int)>* body = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::atomic<int> next{0};
  std::atomic<int> ended{0};
  std::mutex errorMutex;
  std::exception_ptr error;

  void TakeParts() {
    for (int part = next.fetch_add(1); part < parts; part = next.fetch_add(1)) {
      try {
        (*body)(part);
      } catch (...) {
        const std::lock_guard lock(errorMutex);
        if (!error) error = std::current_exception();
      }
      if (ended.fetch_add(1) + 1 == parts) ended.notify_all();
    }
  }
};

std::atomic<ThreadPool*> processPool{nullptr};

}  // namespace

ThreadPool::ThreadPool(int size, ThreadStarter starter)
    : size_(std::max(1, size)), starter_(std::move(starter)) {}

ThreadPool::~ThreadPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    queued_.clear();
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

ThreadPool& ThreadPool::Process() {
  if (ThreadPool* chosen = processPool.load(std::memory_order_acquire)) return *chosen;
  static ThreadPool* const pool = new ThreadPool(ProcessorCount());
  return *pool;
}

ScopedProcessPool::ScopedProcessPool(ThreadPool& pool)
    : previous_(processPool.exchange(&pool, std::memory_order_acq_rel)) {}

ScopedProcessPool::~ScopedProcessPool() {
  processPool.store(previous_, std::memory_order_release);
}

bool ThreadPool::StartThread(std::function<void()> first) {
  // Called with mutex_ held, so threads_ grows under the lock the destructor takes.
  try {
    auto run = [this, first = std::move(first)]() mutable { Work(std::move(first)); };
    threads_.push_back(starter_ ? starter_(std::move(run)) : std::thread(std::move(run)));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void ThreadPool::Work(std::function<void()> first) {
  if (first) first();
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !urgent_.empty() || !queued_.empty(); });
    --idle_;
    if (stopping_ && urgent_.empty()) return;
    std::function<void()> task;
    if (!urgent_.empty()) {
      task = std::move(urgent_.front());
      urgent_.pop_front();
    } else {
      task = std::move(queued_.front().task);
      queued_.pop_front();
    }
    lock.unlock();
    task();
    task = nullptr;  // whatever the task holds goes before the thread waits again
    lock.lock();
  }
}

bool ThreadPool::StartNow(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (stopping_) return false;
  // An idle thread not yet promised to an earlier task takes it; otherwise a new thread.
  if (idle_ > static_cast<int>(urgent_.size())) {
    urgent_.push_back(std::move(task));
    lock.unlock();
    wake_.notify_all();
    return true;
  }
  return StartThread(std::move(task));
}

void ThreadPool::ParallelFor(int parts, int threads, const std::function<void(int part)>& body) {
  if (parts <= 0) return;
  if (parts == 1 || threads <= 1) {
    // Nothing to share: the caller's thread alone, with the same promise about errors.
    std::exception_ptr error;
    for (int part = 0; part < parts; ++part) {
      try {
        body(part);
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    }
    if (error) std::rethrow_exception(error);
    return;
  }
  auto loop = std::make_shared<Loop>();
  loop->parts = parts;
  loop->body = &body;
  loop->cancel = ThisThreadCancelFlag();
  const int helpers = std::min(parts, std::max(1, threads)) - 1;
  if (helpers > 0) {
    auto help = [loop] {
      const ScopedWorkCancel scoped(loop->cancel);
      loop->TakeParts();
    };
    std::unique_lock lock(mutex_);
    for (int h = 0; h < helpers && !stopping_; ++h) queued_.push_back({loop.get(), help});
    // Threads beyond the idle ones, up to the pool's size; one that cannot start leaves its
    // share to the others.
    int wanted = helpers - idle_;
    while (wanted-- > 0 && static_cast<int>(threads_.size()) < size_ && StartThread(nullptr)) {
    }
    lock.unlock();
    wake_.notify_all();
  }
  loop->TakeParts();
  if (helpers > 0) {
    // Helpers no thread has begun would find nothing left to do.
    const std::lock_guard lock(mutex_);
    std::erase_if(queued_, [&](const Helper& h) { return h.loop == loop.get(); });
  }
  // Every part is taken by now; wait for those still running elsewhere.
  for (int ended = loop->ended.load(); ended < parts; ended = loop->ended.load()) {
    loop->ended.wait(ended);
  }
  if (loop->error) std::rethrow_exception(loop->error);
}

PoolThread::PoolThread(ThreadPool& pool, std::function<void()> task) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  const std::atomic<bool>* cancel = ThisThreadCancelFlag();
  auto run = [done, cancel, task = std::move(task)]() mutable {
    {
      const ScopedWorkCancel scoped(cancel);
      // Ended and destroyed before the waiter goes on: it may own what the task refers to.
      std::function<void()> ending = std::move(task);
      ending();
    }
    done->store(true);
    done->notify_all();
  };
  if (pool.StartNow(std::move(run))) done_ = std::move(done);
}

void PoolThread::Join() {
  if (!done_) return;
  done_->wait(false);
}

}  // namespace hazewright
