// The process's worker threads, shared by the kernels' work splits, the engines' pipelines and
// the batch's workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hazewright {

// Threads are started when work first needs them and then kept, idle, for the next piece of
// work. A thread that cannot be started (std::system_error) is no error: the work runs on the
// threads there are, down to the caller's own.
class ThreadPool {
 public:
  // Starts a thread running the function; throws std::system_error when it cannot.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;

  // size: how many threads queued work may keep busy (StartNow may add more). starter: how a
  // thread is started (std::thread when empty).
  explicit ThreadPool(int size, ThreadStarter starter = {});
  // Waits for the tasks running; drops the queued ones, which only ever take spare parts.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The process's pool, sized by ProcessorCount(). Never destroyed: a thread still working when
  // the process exits must not find its pool gone.
  static ThreadPool& Process();

  int Size() const { return size_; }

  // Runs body(part) once for each part in [0, parts) on at most `threads` threads, the caller's
  // included. The caller takes parts as well and waits only for parts other threads have
  // begun, so a call made from a pool thread (a batch worker blurring), or one whose helpers
  // find no free thread, completes all the same. Helpers work under the caller's work-cancel
  // flag (ScopedWorkCancel). The first exception a part throws is rethrown here once every
  // begun part has ended.
  void ParallelFor(int parts, int threads, const std::function<void(int part)>& body);

  // Runs task on a thread of its own now, beside the caller: an idle pool thread, else a new
  // one. False when neither can be had; the task is then not run.
  bool StartNow(std::function<void()> task);

 private:
  void Work(std::function<void()> first);
  // Starts a thread whose first task is first; false when it cannot be started.
  bool StartThread(std::function<void()> first);

  const int size_;
  const ThreadStarter starter_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // A ParallelFor helper, with the loop it helps so that the loop can take back the ones no
  // thread has begun.
  struct Helper {
    const void* loop;
    std::function<void()> task;
  };
  std::deque<std::function<void()>> urgent_;  // StartNow's tasks, promised to idle threads
  std::deque<Helper> queued_;                 // ParallelFor's helpers, for whoever is free
  std::vector<std::thread> threads_;
  int idle_ = 0;
  bool stopping_ = false;
};

// Makes ThreadPool::Process() return pool for the life of the object, then the one before; for
// running the process's work on a pool of known behaviour (one that cannot start threads, say).
// Work already handed to the previous pool finishes there.
class ScopedProcessPool {
 public:
  explicit ScopedProcessPool(ThreadPool& pool);
  ~ScopedProcessPool();
  ScopedProcessPool(const ScopedProcessPool&) = delete;
  ScopedProcessPool& operator=(const ScopedProcessPool&) = delete;

 private:
  ThreadPool* previous_;
};

// A task run beside the caller on a pool thread (ThreadPool::StartNow), like a std::jthread:
// the destructor waits for it to end, and the task must not throw. It runs under the caller's
// work-cancel flag. Started() tells whether it got a thread at all; when it did not, the task
// never runs and the caller must do its work another way.
class PoolThread {
 public:
  PoolThread(ThreadPool& pool, std::function<void()> task);
  ~PoolThread() { Join(); }
  PoolThread(PoolThread&&) = default;
  PoolThread& operator=(PoolThread&&) = delete;
  PoolThread(const PoolThread&) = delete;

  bool Started() const { return done_ != nullptr; }
  // Waits for the task to end; at once when it never started or has been joined.
  void Join();

 private:
  std::shared_ptr<std::atomic<bool>> done_;
};

}  // namespace hazewright
