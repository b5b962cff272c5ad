/*
 * Implements the task runtime as one pool of detached worker threads that share a FIFO queue
 * guarded by a mutex. spawn pushes a task and wakes one worker, which pops the task and runs it
 * outside the lock. The pool is built on the first call to spawn or pool_size and is never freed.
 */
#include "runtime/pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "runtime/thread.hpp"

namespace runtime {
namespace {

class Pool {
 public:
  // hardware_concurrency may report 0, and the floor of 4 covers that case too.
  Pool() : size_(std::max<std::size_t>(4, std::thread::hardware_concurrency())) {
    for (std::size_t i = 0; i < size_; ++i) {
      auto started = spawn_thread({.name = "async-worker", .stack_size = 0, .detached = true},
                                  [this] { work(); });
      if (!started) {
        std::fprintf(stderr, "failed to start the task runtime: %s\n",
                     started.error().message().c_str());
        std::abort();
      }
    }
  }
  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    ready_.notify_one();
  }
  std::size_t size() const { return size_; }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      // The task runs outside the lock, so push and the other workers are not held up by a long
      // task.
      task();
    }
  }
  std::size_t size_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

Pool& pool() {
  // Never destroyed: detached workers may still wait on it while the process exits.
  static Pool* instance = new Pool();
  return *instance;
}

}  // namespace

void spawn(std::function<void()> task) { pool().push(std::move(task)); }
std::size_t pool_size() { return pool().size(); }

}  // namespace runtime
