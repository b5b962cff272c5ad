// The in-memory backend: windows with positions, sizes, visibility and focus, monitors
// set by the tests, a main-thread queue that the tests drain, and pages that only record
// the events they hear.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <utility>

#include "appkit/NSObject.hpp"
#include "appkit/NSWindow.hpp"
#include "core.hpp"
#include "tray_backend.hpp"
#include "webview/testing.hpp"

namespace webview {
namespace {

// TestingHost reads a window's size and the backend's focus, and TestingWindow reads the backend's
// mutex, so both classes are declared before either is defined.
class TestingBackend;
class TestingWindow;

// The window hints that the AppKit settings of a testing window lead to.
class TestingHost final : public appkit::WindowHost {
 public:
  // The hints start from the configuration, in the order keep_above, on_all_desktops,
  // skip_taskbar_and_pager, takes_focus, with on_all_desktops false; window_hints builds the same
  // value for a window that has no host yet.
  TestingHost(TestingWindow& window, const WindowConfig& config)
      : window_(&window), hints_{config.always_on_top, false, config.skip_taskbar, config.focusable},
        skip_taskbar_(config.skip_taskbar), focusable_(config.focusable) {}
  // Goes false once the window's destructor has called gone(); the host is held by a shared_ptr
  // and so can outlive its window.
  [[nodiscard]] bool alive() const override { return window_ != nullptr; }
  [[nodiscard]] appkit::NSSize content_size() const override;
  [[nodiscard]] bool is_key() const override;
  void set_keep_above(bool above) override { hints_.keep_above = above; }
  void set_on_all_desktops(bool all) override { hints_.on_all_desktops = all; }
  // As on the display: the configured hints stay, the AppKit settings add to them.
  void set_auxiliary(bool auxiliary) override { hints_.skip_taskbar_and_pager = auxiliary || skip_taskbar_; }
  // A window configured as not focusable never takes focus, whatever AppKit asks: with focusable
  // false, set_takes_focus(true) still leaves takes_focus false.
  void set_takes_focus(bool takes) override { hints_.takes_focus = takes && focusable_; }
  // Called from ~TestingWindow; from then on content_size returns an empty size and is_key returns
  // false instead of reading a destroyed window.
  void gone() { window_ = nullptr; }
  [[nodiscard]] const testing::WindowHints& hints() const { return hints_; }

 private:
  // Null after gone(); every member that reads the window checks it first.
  TestingWindow* window_;
  testing::WindowHints hints_;
  // The configured values that set_auxiliary ORs in and set_takes_focus ANDs in, so AppKit
  // settings can add to them but never remove them.
  bool skip_taskbar_, focusable_;
};

// All state is plain fields in physical pixels; TestingBackend and the testing functions below
// read and write them directly.
class TestingWindow final : public BackendWindow {
 public:
  TestingWindow(TestingBackend& backend, WindowConfig config) : backend_(backend), config_(std::move(config)) {}

  // Only marks the window visible; focus changes only through set_focus, window_event or creation.
  Result<void> show() override { visible_ = true; return {}; }
  Result<void> hide() override;
  Result<void> center() override;
  Result<void> set_focus() override;
  Result<void> set_position(PhysicalPosition position) override { position_ = position; return {}; }
  Result<PhysicalPosition> outer_position() override { return position_; }
  Result<PhysicalSize> outer_size() override { return size_; }
  Result<double> scale_factor() override { return scale_; }
  Result<bool> is_visible() override { return visible_; }
  Result<std::optional<Monitor>> current_monitor() override;
  void* native() override { return nullptr; }
  // The NSWindow is made on the first call and kept; a withheld label fails on every call, even
  // after the NSWindow exists, because the check comes first.
  Result<void*> ns_window() override {
    if (withheld()) return std::unexpected(Error{"the window `" + config_.label + "` has no native window"});
    if (ns_ == nullptr) {
      // The host is made before the NSWindow so that the NSWindow is created with it and the
      // configured hints.
      host_ = std::make_shared<TestingHost>(*this, config_);
      appkit::InitialWindowState initial;
      if (config_.decorations) initial.style_mask = appkit::NSWindowStyleMaskTitled | appkit::NSWindowStyleMaskClosable;
      initial.level = config_.always_on_top ? appkit::NSFloatingWindowLevel : appkit::NSNormalWindowLevel;
      ns_ = appkit::NSWindow_newWithHost(host_, initial);
    }
    return static_cast<void*>(ns_);
  }
  // The host is detached first, so from here on it never reads this window's fields.
  ~TestingWindow() override {
    if (host_) host_->gone();
    appkit::NSObject_release(ns_);
  }

  TestingBackend& backend_;
  WindowConfig config_;
  // Physical pixels; stays at its default until set_position or center changes it.
  PhysicalPosition position_;
  // Set once by create_window from the configured logical size times scale_.
  PhysicalSize size_;
  // Taken from the first monitor when the window is created; a later set_monitors does not change
  // it.
  double scale_ = 1.0;
  bool visible_ = false;
  // Null until the first ns_window call; window_hints then falls back to the configuration.
  std::shared_ptr<TestingHost> host_;
  objc::Id ns_ = nullptr;
  // Locks the backend mutex, so it must not be called while that mutex is held.
  [[nodiscard]] bool withheld() const;
};

// The logical size is the physical size divided by the scale: 1600x1200 at scale 2 gives 800x600.
appkit::NSSize TestingHost::content_size() const {
  if (window_ == nullptr) return {};
  return {window_->size_.width / window_->scale_, window_->size_.height / window_->scale_};
}

// One mutex guards the windows, monitors, focus, recorded events, answers and the exit flag; wake_
// wakes both the loop in run_impl and wait_answer. main_id_ is atomic because is_main_thread is
// asked from any thread.
class TestingBackend final : public Backend {
 public:
  // The constructing thread counts as main until run_impl or start claims it.
  TestingBackend() : main_id_(std::this_thread::get_id()) {}

  Result<void> build(const std::shared_ptr<AppCore>&) override { return {}; }

  // The wait happens under the lock but run_queue runs after it is released, since queued
  // functions may lock mutex_ themselves.
  void run_impl(const std::shared_ptr<AppCore>&) override {
    main_id_ = std::this_thread::get_id();
    loop_ready();
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups and returns at once if work was queued
        // before the wait began.
        wake_.wait(lock, [&] { return exited_ || !queue_empty(); });
        if (exited_) return;
      }
      run_queue();
    }
  }

  // The ready phase without a loop: the calling thread becomes the main thread.
  Result<void> start() {
    main_id_ = std::this_thread::get_id();
    return start_ready();
  }

  // Nothing runs a loop that could stop later: the loop ends here, at once.
  void quit_impl() override {
    // finish_loop runs first; only then is exited_ set and the waiting loop woken, so run_impl
    // returns.
    finish_loop();
    std::lock_guard lock(mutex_);
    exited_ = true;
    wake_.notify_all();
  }

  // Nothing replaces the process: the restart is only recorded, and the thread that asked
  // for it goes on.
  void wait_for_relaunch_impl() override {}

  [[nodiscard]] bool is_main_thread() const override { return std::this_thread::get_id() == main_id_.load(); }

  // The notify happens under the lock after enqueue, so a run_impl that has just found the queue
  // empty is already waiting when notified and cannot miss the new work. The waiters are woken
  // even when enqueue refused.
  bool post(std::function<void()> fn) override {
    bool queued = enqueue(std::move(fn));
    std::lock_guard lock(mutex_);
    wake_.notify_all();
    return queued;
  }

  // The in-memory tray of testing_tray.cpp.
  Result<std::unique_ptr<BackendTray>> create_tray(TrayParts parts) override {
    return make_testing_tray(std::move(parts));
  }

  // Example: width 800, height 600 with a first monitor at scale 1.5 gives scale_ 1.5 and size
  // 1200x900; with no monitors the scale is 1.0.
  Result<void> create_window(const WindowConfig& config) override {
    auto window = std::make_unique<TestingWindow>(*this, config);
    {
      std::lock_guard lock(mutex_);
      // This lock is released before center() because center reaches current_monitor, which locks
      // the same mutex.
      window->scale_ = monitors_.empty() ? 1.0 : monitors_.front().scale_factor;
    }
    window->size_ = PhysicalSize{static_cast<std::uint32_t>(std::lround(config.width * window->scale_)),
                                 static_cast<std::uint32_t>(std::lround(config.height * window->scale_))};
    window->visible_ = config.visible;
    // The window is not yet in windows_; with no monitors center leaves the position unchanged,
    // and its result is ignored.
    if (config.center) (void)window->center();
    {
      std::lock_guard lock(mutex_);
      // Focus is taken only when the window is visible, asks for focus and is focusable; no
      // Focused event is sent here.
      if (config.visible && config.focus && config.focusable) focused_ = config.label;
      windows_.push_back(std::move(window));
    }
    add_label(config.label);
    return {};
  }

  // Linear search by exact label; the pointer stays usable until destroy removes that window.
  BackendWindow* window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    for (auto& w : windows_)
      if (w->config_.label == label) return w.get();
    return nullptr;
  }

  // None when the tests set no monitors or called clear_primary_monitor; otherwise the first
  // monitor.
  Result<std::optional<Monitor>> primary_monitor() override {
    std::lock_guard lock(mutex_);
    if (no_primary_ || monitors_.empty()) return std::optional<Monitor>{};
    return std::optional<Monitor>{monitors_.front()};
  }

  // Nothing runs in a page: the event is only appended to sent_, in delivery order, and the
  // listener id is ignored.
  void deliver_page_event(const std::string& label, ListenerId, const std::string& event,
                          const std::string& payload_json) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(testing::SentEvent{label, event, payload_json});
  }

  // Answers are only recorded here, so they need not pass through the main thread.
  void deliver_answer(const std::string&, std::uint64_t request_id, bool ok, const std::string& text) override {
    std::lock_guard lock(mutex_);
    // A second answer for the same id overwrites the first. The leading true tells this answer
    // apart from the default Answer that wait_answer returns on timeout.
    answers_[request_id] = testing::Answer{true, ok, text};
    wake_.notify_all();
  }


  // The window is destroyed under the lock, and focus is dropped if it was this window's;
  // remove_label runs after the lock is released.
  void destroy(const std::string& label) {
    {
      std::lock_guard lock(mutex_);
      std::erase_if(windows_, [&](const auto& w) { return w->config_.label == label; });
      if (focused_ == label) focused_.reset();
    }
    remove_label(label);
  }

  // Atomic post-increment, so ids start at 1 and no two callers get the same id.
  std::uint64_t next_request() { return next_request_++; }
  // Runs the queued functions on the calling thread, for tests that run no loop.
  void drain() { run_queue(); }

  // Waits for the answer of one request; drains the queue meanwhile on the main thread.
  testing::Answer wait_answer(std::uint64_t id, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      // On the main thread nobody else would run the queued work that may produce the answer, so
      // it is run here, outside the lock.
      if (is_main_thread()) run_queue();
      std::unique_lock lock(mutex_);
      if (auto it = answers_.find(id); it != answers_.end()) {
        auto answer = it->second;
        answers_.erase(it);
        return answer;
      }
      if (std::chrono::steady_clock::now() >= deadline) return {};
      // The wait is bounded, so the main thread returns to run_queue even when nothing notifies.
      wake_.wait_for(lock, std::chrono::milliseconds(2));
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<std::thread::id> main_id_;
  std::vector<std::unique_ptr<TestingWindow>> windows_;
  std::vector<Monitor> monitors_;
  // Set by clear_primary_monitor and reset by set_monitors.
  bool no_primary_ = false;
  // The label of the focused window, or none.
  std::optional<std::string> focused_;
  std::set<std::string, std::less<>> withheld_ns_;  // windows whose NSWindow cannot be had
  std::vector<testing::SentEvent> sent_;
  // Answers by request id, waiting to be taken by wait_answer.
  std::map<std::uint64_t, testing::Answer> answers_;
  std::atomic<std::uint64_t> next_request_{1};
  // Set by quit_impl; run_impl returns once it sees it.
  bool exited_ = false;
};

// Drops the focus if this window had it, but sends no Unfocused event.
Result<void> TestingWindow::hide() {
  visible_ = false;
  std::lock_guard lock(backend_.mutex_);
  if (backend_.focused_ == config_.label) backend_.focused_.reset();
  return {};
}

Result<void> TestingWindow::set_focus() {
  // A window that may not take focus, by configuration or by its AppKit settings, ignores the
  // request and still succeeds.
  if (!config_.focusable || (host_ && !host_->hints().takes_focus)) return {};
  std::optional<std::string> before;
  {
    std::lock_guard lock(backend_.mutex_);
    // The exchange makes reading the old focus and setting the new one a single step under the
    // lock.
    before = std::exchange(backend_.focused_, config_.label);
  }
  // Focusing the window that already has focus sends no events.
  if (before == config_.label) return {};
  // As on a display: the window that had the focus hears that it lost it, then this one
  // that it has it (the listeners may act on windows, so no lock is held).
  if (auto core = backend_.core()) {
    if (before) deliver_window_event(*core, *before, WindowEventKind::Unfocused);
    deliver_window_event(*core, config_.label, WindowEventKind::Focused);
  }
  return {};
}

// Example: a window at (1800,0), 400x300; monitor A at (0,0), 1920x1080 overlaps 120x300 = 36000;
// monitor B at (1920,0) overlaps 280x300 = 84000, so B wins. Ties keep the earlier monitor because
// the comparison is strict, and a window on no monitor gets the first one.
Result<std::optional<Monitor>> TestingWindow::current_monitor() {
  std::lock_guard lock(backend_.mutex_);
  const auto& monitors = backend_.monitors_;
  if (monitors.empty()) return std::optional<Monitor>{};
  // The monitor that holds the largest part of the window, else the first one.
  auto overlap = [&](const Monitor& m) {
    auto lo = [](std::int64_t a, std::int64_t b) { return std::max(a, b); };
    auto hi = [](std::int64_t a, std::int64_t b) { return std::min(a, b); };
    // The edges are summed in 64 bits so that position plus size cannot overflow 32-bit values.
    std::int64_t w = hi(std::int64_t{m.position.x} + m.size.width, std::int64_t{position_.x} + size_.width) -
                     lo(m.position.x, position_.x);
    std::int64_t h = hi(std::int64_t{m.position.y} + m.size.height, std::int64_t{position_.y} + size_.height) -
                     lo(m.position.y, position_.y);
    return w > 0 && h > 0 ? w * h : 0;
  };
  const Monitor* best = &monitors.front();
  std::int64_t best_area = overlap(*best);
  for (const auto& m : monitors)
    if (auto a = overlap(m); a > best_area) { best = &m; best_area = a; }
  return std::optional<Monitor>{*best};
}

// Example: work area at (0,25), 1920x1055, and a window 800x600 give (560,252). The difference is
// signed, so a window larger than the work area gets a negative offset. With no monitor the
// position is kept.
Result<void> TestingWindow::center() {
  auto monitor = current_monitor();
  if (!monitor || !*monitor) return {};
  const Monitor& m = **monitor;
  position_ = PhysicalPosition{
      static_cast<std::int32_t>(m.work_area_position.x +
                                (static_cast<std::int64_t>(m.work_area_size.width) - size_.width) / 2),
      static_cast<std::int32_t>(m.work_area_position.y +
                                (static_cast<std::int64_t>(m.work_area_size.height) - size_.height) / 2)};
  return {};
}

bool TestingWindow::withheld() const {
  std::lock_guard lock(backend_.mutex_);
  return backend_.withheld_ns_.contains(config_.label);
}

// The window is key exactly when the backend's focused label is its label.
bool TestingHost::is_key() const {
  if (window_ == nullptr) return false;
  std::lock_guard lock(window_->backend_.mutex_);
  return window_->backend_.focused_ == window_->config_.label;
}

// Null when the application runs on another backend.
TestingBackend* testing_backend(const AppHandle& app) {
  return dynamic_cast<TestingBackend*>(app.core()->backend.get());
}

// Every testing function goes through here, so using them on another backend aborts the process
// with a message instead of returning.
TestingBackend& require(const AppHandle& app) {
  auto* backend = testing_backend(app);
  if (backend == nullptr) {
    std::fprintf(stderr, "webview::testing used on an application of another backend\n");
    std::abort();
  }
  return *backend;
}

}  // namespace

namespace testing {

// A Builder whose backend factory makes a fresh TestingBackend.
Builder builder() {
  return Builder([]() -> std::shared_ptr<Backend> { return std::make_shared<TestingBackend>(); });
}

// Replacing the monitors also restores a primary monitor. Existing windows keep the scale they
// were created with.
void set_monitors(const AppHandle& app, std::vector<Monitor> monitors) {
  auto& b = require(app);
  std::lock_guard lock(b.mutex_);
  b.monitors_ = std::move(monitors);
  b.no_primary_ = false;
}

void clear_primary_monitor(const AppHandle& app) {
  auto& b = require(app);
  std::lock_guard lock(b.mutex_);
  b.no_primary_ = true;
}

// The run-event callback is stored before start() runs the ready phase.
Result<void> start(App& app, RunEventCallback on_run_event) {
  auto handle = app.handle();
  auto& b = require(handle);
  handle.core()->on_run_event = std::move(on_run_event);
  return b.start();
}

void drain(const AppHandle& app) { require(app).drain(); }

int stop(const AppHandle& app, int code) { return require(app).end_loop(code); }

// The resolver holds the backend weakly, so a resolver kept after the application is released
// records nothing. The answer is filed under the id taken here, which wait_answer then awaits.
Answer invoke(const AppHandle& app, const std::string& label, const std::string& command,
              Payload payload, int timeout_ms) {
  auto& b = require(app);
  std::uint64_t id = b.next_request();
  std::weak_ptr<Backend> weak = app.core()->backend;
  Resolver resolver([weak, label, id](bool ok, std::string text) {
    if (auto backend = weak.lock()) backend->deliver_answer(label, id, ok, text);
  });
  route_command(*app.core(), label, command, std::move(payload), std::move(resolver));
  return b.wait_answer(id, timeout_ms);
}

// The answer is awaited under the given id, which the caller must match to the message's request.
Answer page_message(const AppHandle& app, const std::string& label, std::string_view text, std::uint64_t id,
                    int timeout_ms) {
  auto& b = require(app);
  handle_page_message(*app.core(), label, text);
  return b.wait_answer(id, timeout_ms);
}

// A copy taken under the lock, so later events do not change it.
std::vector<SentEvent> sent_events(const AppHandle& app) {
  auto& b = require(app);
  std::lock_guard lock(b.mutex_);
  return b.sent_;
}

void clear_sent_events(const AppHandle& app) {
  auto& b = require(app);
  std::lock_guard lock(b.mutex_);
  b.sent_.clear();
}

void clear_answers(const AppHandle& app) {
  auto& b = require(app);
  std::lock_guard lock(b.mutex_);
  b.answers_.clear();
}

void listen_page(const AppHandle& app, const std::string& label, const std::string& event,
                 bool own_window_only) {
  // With own_window_only the listener hears only events aimed at its own label; otherwise it is
  // given no target.
  add_page_listener(*app.core(), label, event, own_window_only ? std::optional<std::string>(label) : std::nullopt);
}

// Simulates the display: an unknown label is ignored. Focus tracking changes before the listeners
// run, so they see the new state. A CloseRequested that no listener prevented destroys the window
// and then sends Destroyed; a Destroyed event destroys the window after its listeners have run.
void window_event(const AppHandle& app, const std::string& label, WindowEventKind kind) {
  auto& b = require(app);
  if (!b.has_window(label)) return;
  auto core = app.core();
  if (kind == WindowEventKind::Focused) {
    std::lock_guard lock(b.mutex_);
    b.focused_ = label;
  } else if (kind == WindowEventKind::Unfocused) {
    std::lock_guard lock(b.mutex_);
    if (b.focused_ == label) b.focused_.reset();
  }
  bool prevented = deliver_window_event(*core, label, kind);
  if (kind == WindowEventKind::CloseRequested && !prevented) {
    b.destroy(label);
    deliver_window_event(*core, label, WindowEventKind::Destroyed);
  } else if (kind == WindowEventKind::Destroyed) {
    b.destroy(label);
  }
}

bool restart_requested(const AppHandle& app) { return require(app).restart_requested(); }

bool exited(const AppHandle& app) {
  auto& b = require(app);
  std::lock_guard lock(b.mutex_);
  return b.exited_;
}

// Before the NSWindow exists, the hints come from the configuration, as in the TestingHost
// constructor.
std::optional<WindowHints> window_hints(const AppHandle& app, const std::string& label) {
  auto& b = require(app);
  auto* w = static_cast<TestingWindow*>(b.window(label));
  if (w == nullptr) return std::nullopt;
  if (!w->host_) {
    const WindowConfig& c = w->config_;
    return WindowHints{c.always_on_top, false, c.skip_taskbar, c.focusable};
  }
  return w->host_->hints();
}

// Does nothing until ns_window has created the NSWindow. Any kind other than Enter or Leave is
// passed on as Motion.
void pointer_event(const AppHandle& app, const std::string& label, PointerKind kind, double x, double y) {
  auto& b = require(app);
  auto* w = static_cast<TestingWindow*>(b.window(label));
  if (w == nullptr || w->ns_ == nullptr) return;
  auto k = kind == PointerKind::Enter ? appkit::PointerKind::Enter
                                      : kind == PointerKind::Leave ? appkit::PointerKind::Leave : appkit::PointerKind::Motion;
  appkit::NSWindow_pointerEvent(w->ns_, k, x, y, 0);
}

// From now on ns_window fails for this label, even if the NSWindow already exists.
void withhold_ns_window(const AppHandle& app, const std::string& label) {
  auto& b = require(app);
  std::lock_guard lock(b.mutex_);
  b.withheld_ns_.insert(label);
}

std::optional<std::string> focused_window(const AppHandle& app) {
  auto& b = require(app);
  std::lock_guard lock(b.mutex_);
  return b.focused_;
}

}  // namespace testing
}  // namespace webview
