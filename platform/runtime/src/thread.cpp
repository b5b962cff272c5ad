/*
 * Starts POSIX threads and wraps each handle in a Thread that is either joined or detached when
 * its owner lets go. spawn_thread builds pthread attributes from ThreadOptions and passes a
 * heap-allocated Start, holding the callable and the name, to the new thread. On that thread,
 * trampoline takes ownership of the Start, names the thread and runs the callable. A Thread is
 * joinable only when it was spawned without the detached option and has not been joined or moved
 * from.
 */
#include "runtime/thread.hpp"

#include <pthread.h>

#include <cerrno>
#include <memory>
#include <utility>

namespace runtime {
namespace {

// Captured during static initialization, so is_main_thread compares against whichever thread ran
// that initialization.
const pthread_t main_thread_id = pthread_self();

struct Start {
  std::function<void()> fn;
  std::string name;
};

void* trampoline(void* raw) {
  // Frees the Start that spawn_thread released, when this function returns.
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  if (!start->name.empty()) {
    // Linux thread names hold 16 bytes including the terminator, so "a-long-thread-name-here"
    // reads back as "a-long-thread-n".
    std::string name = start->name.substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
  }
  start->fn();  // an escaping exception calls std::terminate: noexcept boundary of the C frame
  return nullptr;
}

}  // namespace

Thread::Thread(Thread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), joinable_(std::exchange(other.joinable_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // The thread held before is detached first, so no thread is left unjoined without an owner.
    if (joinable_) pthread_detach(static_cast<pthread_t>(handle_));
    handle_ = std::exchange(other.handle_, 0);
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

Thread::~Thread() {
  if (joinable_) pthread_detach(static_cast<pthread_t>(handle_));
}

std::expected<void, std::error_code> Thread::join() {
  if (!joinable_) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // Cleared before waiting, so a second join returns invalid_argument even after pthread_join
  // failed.
  joinable_ = false;
  int rc = pthread_join(static_cast<pthread_t>(handle_), nullptr);
  if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));
  return {};
}

std::expected<Thread, std::error_code> spawn_thread(ThreadOptions options, std::function<void()> fn) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0)
    return std::unexpected(std::error_code(rc, std::system_category()));
  struct AttrGuard {
    pthread_attr_t* a;
    ~AttrGuard() { pthread_attr_destroy(a); }
  } attr_guard{&attr};
  if (options.stack_size != 0) {
    if (int rc = pthread_attr_setstacksize(&attr, options.stack_size); rc != 0)
      return std::unexpected(std::error_code(rc, std::system_category()));
  }
  if (options.detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto start = std::make_unique<Start>(Start{std::move(fn), std::move(options.name)});
  pthread_t id;
  if (int rc = pthread_create(&id, &attr, trampoline, start.get()); rc != 0)
    return std::unexpected(std::error_code(rc, std::system_category()));
  // Ownership passes to trampoline only after pthread_create succeeds; on failure the unique_ptr
  // frees the Start.
  start.release();
  Thread thread;
  if (!options.detached) {
    thread.handle_ = static_cast<unsigned long>(id);
    thread.joinable_ = true;
  }
  return thread;
}

bool is_main_thread() { return pthread_equal(pthread_self(), main_thread_id) != 0; }

}  // namespace runtime
