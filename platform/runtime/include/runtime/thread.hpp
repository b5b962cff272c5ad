#pragma once
// Threads with a chosen stack size and name, started through pthread attributes.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <system_error>

namespace runtime {

struct ThreadOptions {
  std::string name;             // at most 15 bytes are kept (the kernel's limit)
  std::size_t stack_size = 0;   // 0: the platform default
  bool detached = false;
};

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();  // a joinable thread that is never joined is detached here

  // Waits for the thread. The error is the system's.
  std::expected<void, std::error_code> join();
  [[nodiscard]] bool joinable() const { return joinable_; }

 private:
  friend std::expected<Thread, std::error_code> spawn_thread(ThreadOptions, std::function<void()>);
  unsigned long handle_ = 0;
  bool joinable_ = false;
};

// Starts fn on a new thread. A detached thread gives back an empty Thread.
// An exception that escapes fn ends the process (as for std::thread).
std::expected<Thread, std::error_code> spawn_thread(ThreadOptions options, std::function<void()> fn);

// The process's main thread (the one that ran static initialisation of this library).
bool is_main_thread();

}  // namespace runtime
