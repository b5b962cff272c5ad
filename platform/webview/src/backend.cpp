// The backend base every backend shares: the window labels, the main thread's queue of
// posted work, and the loop's policy (ready, an exit asked for before it, a restart).
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <utility>

#include "core.hpp"

namespace webview {

// ---- backend base ----------------------------------------------------------------------

std::vector<std::string> Backend::labels() const {
  std::lock_guard lock(labels_mutex_);
  // Returns a copy, so callers can use it after the lock is released.
  return labels_;
}

bool Backend::has_window(std::string_view label) const {
  std::lock_guard lock(labels_mutex_);
  return std::ranges::find(labels_, label) != labels_.end();
}

void Backend::add_label(const std::string& label) {
  std::lock_guard lock(labels_mutex_);
  // A label already listed is not added twice.
  if (std::ranges::find(labels_, label) == labels_.end()) labels_.push_back(label);
}

void Backend::remove_label(std::string_view label) {
  std::lock_guard lock(labels_mutex_);
  std::erase(labels_, label);
}

bool Backend::enqueue(std::function<void()> fn) {
  std::lock_guard lock(queue_mutex_);
  if (closed_) return false;
  queue_.push_back(std::move(fn));
  return true;
}

void Backend::run_queue() {
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(queue_mutex_);
      // Swapping the batch out lets each fn post more work without blocking on the lock. That work
      // runs in the next pass, and the loop ends only when a pass finds nothing.
      batch.swap(queue_);
    }
    if (batch.empty()) return;
    for (auto& fn : batch) {
      fn();
      fn = nullptr;  // destroy captured state on the main thread, in order
    }
  }
}

void Backend::close_queue() {
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    closed_ = true;
    // The dropped functions are destroyed when this returns, outside the lock, so a destructor
    // that posts cannot block on it. Later enqueues answer false.
    dropped.swap(queue_);
  }
}

bool Backend::queue_empty() const {
  std::lock_guard lock(queue_mutex_);
  return queue_.empty();
}

bool Backend::queue_closed() const {
  std::lock_guard lock(queue_mutex_);
  return closed_;
}

// ---- the loop's policy ------------------------------------------------------------------

int Backend::run(const std::shared_ptr<AppCore>& core) {
  run_impl(core);
  // finish_loop delivers Exit at most once and closes the queue before any relaunch.
  finish_loop();
  if (restart_requested()) relaunch();
  return exit_code();
}

bool Backend::request_restart() {
  // Once the loop has finished, a restart is refused and nothing is recorded.
  if (queue_closed()) return false;
  restart_.store(true);
  request_exit(0);
  return true;
}

void Backend::restart() {
  // Off the main thread the caller waits for the relaunch. On the main thread it returns, and run
  // relaunches once the loop ends.
  if (request_restart() && !is_main_thread()) wait_for_relaunch_impl();
}

Result<void> Backend::start_ready() {
  auto c = core();
  Result<void> started = c ? start_loop(*c) : Result<void>{};
  std::optional<int> pending;
  {
    std::lock_guard lock(loop_mutex_);
    ready_ = true;
    pending = pending_exit_;
  }
  // An exit asked for during setup ends the loop only when setup succeeded; on failure, the setup
  // error is returned instead.
  if (started && pending) end_loop(*pending);
  return started;
}

void Backend::loop_ready() {
  if (auto started = start_ready(); !started) {
    std::fprintf(stderr, "Failed to setup app: %s\n", started.error().message.c_str());
    std::fflush(stderr);
    // A failing setup prints its error and ends the process with status 1.
    std::exit(1);
  }
}

void Backend::request_exit(int code) {
  if (!is_main_thread()) {
    post([this, code] { request_exit(code); });
    return;
  }
  {
    std::lock_guard lock(loop_mutex_);
    if (!ready_) {  // before the loop is ready (or inside the setup hook): leave once it is
      // The first early code wins: exit(3) then exit(4) during setup ends the loop with 3 once it
      // is ready.
      if (!pending_exit_) pending_exit_ = code;
      return;
    }
  }
  end_loop(code);
}

int Backend::end_loop(int code) {
  {
    std::lock_guard lock(loop_mutex_);
    // Later requests keep the first code and deliver no second ExitRequested.
    if (exiting_) return exit_code_;
    exiting_ = true;
    exit_code_ = code;
  }
  if (auto c = core()) dispatch_run_event(*c, RunEvent{.kind = RunEventKind::ExitRequested, .exit_code = code});
  quit_impl();
  return code;
}

void Backend::finish_loop() {
  int code;
  {
    std::lock_guard lock(loop_mutex_);
    if (exit_passed_) return;
    exit_passed_ = true;
    code = exit_code_;
  }
  if (auto c = core()) dispatch_run_event(*c, RunEvent{.kind = RunEventKind::Exit, .exit_code = code});
  close_queue();
}

int Backend::exit_code() const {
  std::lock_guard lock(loop_mutex_);
  return exit_code_;
}

Error window_missing(std::string_view label) {
  return Error{"the window `" + std::string(label) + "` does not exist"};
}

}  // namespace webview
