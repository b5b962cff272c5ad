#pragma once
// Internals shared by both backends: the application core, the backend interface with the
// loop's policy (ready, an exit asked for before it, a failing setup), and the main-thread
// posting helpers.
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "webview/webview.hpp"

namespace webview {

class BackendTray;
struct TrayParts;

// One window of a backend. Every member is called on the main thread only.
class BackendWindow {
 public:
  virtual ~BackendWindow() = default;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> center() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> set_position(PhysicalPosition position) = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual void* native() = 0;
  // The window's NSWindow object of the AppKit layer, made on first use.
  virtual Result<void*> ns_window() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Prepares the backend when the application is built (display, default menu).
  virtual Result<void> build(const std::shared_ptr<AppCore>& core) = 0;
  // Runs the loop until the exit, then passes Exit; answers the exit code. Main thread.
  int run(const std::shared_ptr<AppCore>& core);

  [[nodiscard]] virtual bool is_main_thread() const = 0;
  // Queues fn for the main thread; false (fn dropped) when the loop has ended.
  virtual bool post(std::function<void()> fn) = 0;
  // Creates the window of one configuration entry. Main thread.
  virtual Result<void> create_window(const WindowConfig& config) = 0;
  // Creates the platform icon of one tray icon (tray_backend.hpp). Main thread.
  virtual Result<std::unique_ptr<BackendTray>> create_tray(TrayParts parts) = 0;
  // The window with this label, or nullptr. Main thread.
  virtual BackendWindow* window(std::string_view label) = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  // Sends an event to a page listener (any thread).
  virtual void deliver_page_event(const std::string& label, ListenerId listener,
                                  const std::string& event, const std::string& payload_json) = 0;
  // Answers a page's request (any thread; delivered on the main thread).
  virtual void deliver_answer(const std::string& label, std::uint64_t request_id, bool ok,
                              const std::string& text) = 0;
  // Asks the loop to end with code (any thread): from another thread the request is posted
  // to the main thread; before the loop is ready (or inside the setup hook) it waits until
  // Ready has been passed on; only the first request counts. Passes ExitRequested, then
  // ends the loop.
  void request_exit(int code);
  // Asks the loop to end as request_exit(0) does and the program to start again after the
  // Exit event (any thread). False when the loop has already ended.
  bool request_restart();
  // AppHandle::restart: request_restart, and on a thread other than the main thread what
  // that thread does meanwhile (wait_for_relaunch_impl).
  void restart();
  [[nodiscard]] bool restart_requested() const { return restart_.load(); }
  // Runs fn on the main thread: at once there, else whenever the main context next
  // runs (also after the loop has ended); used to release objects of the toolkit.
  virtual void on_main_context(std::function<void()> fn) { fn(); }

  void attach(std::weak_ptr<AppCore> core) { core_ = std::move(core); }
  [[nodiscard]] std::shared_ptr<AppCore> core() const { return core_.lock(); }

  // Labels of the live windows in creation order (any thread).
  [[nodiscard]] std::vector<std::string> labels() const;
  [[nodiscard]] bool has_window(std::string_view label) const;

  // Runs fn on the main thread and waits for its result (at once on the main thread).
  template <class T>
  Result<T> query(std::function<Result<T>()> fn);

  // The loop's ready phase, on the main thread once the loop runs: creates the windows,
  // runs the setup hook and passes Ready, then an exit asked for meanwhile. A failing setup
  // hook's error is answered (Ready is not passed on).
  Result<void> start_ready();
  // Ends the loop with code unless it is ending already (main thread): passes ExitRequested
  // and asks the backend to stop. Answers the code the loop ends with.
  int end_loop(int code);
  // Passes Exit (once) and closes the main thread's queue: the loop has ended.
  void finish_loop();
  [[nodiscard]] int exit_code() const;

 protected:
  // The backend's own steps. run_impl runs the loop until quit_impl is called and calls
  // loop_ready() from inside the loop once it runs; quit_impl makes run_impl return.
  virtual void run_impl(const std::shared_ptr<AppCore>& core) = 0;
  virtual void quit_impl() = 0;
  // After the loop has ended and Exit has been passed, when a restart was asked for: starts
  // the program again. Returns only when that failed (the process then ends as after a
  // plain exit).
  virtual void relaunch() {}
  // On a thread other than the main thread that has just asked for a restart: returns
  // when nothing is left for the thread to do before the main thread's relaunch, or never
  // when the relaunch replaces the process.
  virtual void wait_for_relaunch_impl() = 0;
  // start_ready() for a loop that runs for real: a failing setup hook ends the process with
  // "Failed to setup app: <error>" and exit code 1.
  void loop_ready();

  void add_label(const std::string& label);
  void remove_label(std::string_view label);

  // The main thread's queue of posted work.
  bool enqueue(std::function<void()> fn);  // false when closed
  // Runs the queued work, also work queued meanwhile, until none is left.
  void run_queue();
  // Refuses later work and drops what is queued (waiting queries are woken).
  void close_queue();
  [[nodiscard]] bool queue_closed() const;
  [[nodiscard]] bool queue_empty() const;

 private:
  mutable std::mutex labels_mutex_;
  std::vector<std::string> labels_;
  mutable std::mutex queue_mutex_;
  std::vector<std::function<void()>> queue_;
  bool closed_ = false;
  std::weak_ptr<AppCore> core_;

  mutable std::mutex loop_mutex_;
  bool ready_ = false;
  std::optional<int> pending_exit_;
  bool exiting_ = false;
  bool exit_passed_ = false;
  int exit_code_ = 0;
  std::atomic<bool> restart_{false};
};

struct PageListener {
  ListenerId id;
  std::string window_label;           // the page that listens
  std::string event;
  std::optional<std::string> target;  // none: broadcasts and events to its own label
};

struct TrayRegistry;

struct NativeListenerEntry {
  ListenerId id;
  std::string event;
  std::shared_ptr<NativeListener> fn;
};

struct AppCore {
  Context context;
  std::shared_ptr<Backend> backend;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::vector<std::string> plugin_names;
  InvokeHandler invoke_handler;
  SetupHook setup;
  RunEventCallback on_run_event;
  std::weak_ptr<AppCore> self;

  std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;

  std::mutex listeners_mutex;
  std::vector<PageListener> page_listeners;
  std::vector<NativeListenerEntry> native_listeners;
  std::atomic<ListenerId> next_listener_id{1};

  std::mutex window_listeners_mutex;
  std::map<std::string, std::vector<std::shared_ptr<std::function<void(const WindowEvent&)>>>,
           std::less<>>
      window_listeners;

  // The tray icons (tray.cpp), made on first use under state_mutex.
  std::shared_ptr<TrayRegistry> trays;

  AppHandle handle() { return AppHandle(self.lock()); }
};

// Passes a run event to the plug-ins (in registration order), then to the callback.
void dispatch_run_event(AppCore& core, const RunEvent& event);
// Creates the configured windows, runs the setup hook and passes Ready. Main thread.
Result<void> start_loop(AppCore& core);
// Gives a window event to the window's listeners and the run-event callbacks; answers
// whether a close request was prevented. Main thread.
bool deliver_window_event(AppCore& core, const std::string& label, WindowEventKind kind);
// Forgets the page listeners of a window (its page is gone or was replaced).
void drop_page_listeners(AppCore& core, std::string_view label);
// Routes one command from the page of window `label`.
void route_command(AppCore& core, const std::string& label, const std::string& command,
                   Payload payload, Resolver resolver);
// The deepest nesting of arrays and objects a page's message may hold, its own envelope
// counted: deeper ones are refused before anything walks them.
inline constexpr std::size_t kMaxPageMessageDepth = 256;
// Handles one raw message of a page ({"id":N,"cmd":...,"payload":...}).
void handle_page_message(AppCore& core, const std::string& label, std::string_view text);
// Sends an event to the native listeners and the page listeners that hear it: to none, a
// broadcast; else to the window with that label. A payload that is not JSON is refused.
Result<void> emit_event(AppCore& core, std::optional<std::string_view> to, std::string_view event,
                        std::string_view payload_json);
// Registers a page listener; answers its id.
ListenerId add_page_listener(AppCore& core, const std::string& label, std::string event,
                             std::optional<std::string> target);

// The backend of Builder(); the testing one is made by testing::builder() (webview_testing).
std::shared_ptr<Backend> make_gtk_backend();

// The error of an operation on a window that does not exist (any more).
Error window_missing(std::string_view label);

template <class T>
Result<T> Backend::query(std::function<Result<T>()> fn) {
  if (is_main_thread()) return fn();
  // The posted function owns the promise: when the loop drops it unrun, the promise goes
  // unkept and the waiter wakes with a broken promise.
  auto promise = std::make_shared<std::promise<Result<T>>>();
  std::future<Result<T>> answer = promise->get_future();
  bool posted = post([fn = std::move(fn), promise = std::move(promise)] { promise->set_value(fn()); });
  if (!posted) return std::unexpected(Error{"the event loop is not running"});
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::unexpected(Error{"the event loop is not running"});
  }
}

}  // namespace webview
