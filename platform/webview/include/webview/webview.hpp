#pragma once
// The application framework: windows that host web pages served from embedded assets,
// commands from pages to one native handler, events from native code to pages and to
// native listeners, state managed by type, plug-ins, per-window access control for the
// framework's own plug-in commands, and a run loop with ready and exit events.
//
// Two backends sit behind the same interface: `gtk` (GTK 3 + WebKitGTK), which Builder
// uses unless it is handed another, and `testing` (in memory: windows with positions, sizes,
// monitors and visibility, no pages), whose library webview_testing hands out its own
// builder (webview/testing.hpp).
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace webview {

using Json = nlohmann::json;

struct Error {
  std::string message;
};
template <class T>
using Result = std::expected<T, Error>;

// ---- geometry ----------------------------------------------------------------------
struct LogicalPosition { double x = 0, y = 0; };
struct PhysicalPosition { std::int32_t x = 0, y = 0; };
struct LogicalSize { double width = 0, height = 0; };
struct PhysicalSize { std::uint32_t width = 0, height = 0; };
using Position = std::variant<LogicalPosition, PhysicalPosition>;

struct Monitor {
  std::string name;
  PhysicalPosition position;   // the whole monitor, physical pixels
  PhysicalSize size;
  PhysicalPosition work_area_position;  // without panels and docks
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

// ---- configuration -----------------------------------------------------------------
enum class Theme { Light, Dark };

struct WindowConfig {
  std::string label;
  std::string url;    // application-relative page path, e.g. "windows/cage.html"
  std::string title;
  double width = 800, height = 600;  // logical points
  bool create = true;
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus = true;       // take the keyboard focus when created
  bool focusable = true;   // can take the keyboard focus at all
  bool accept_first_mouse = false;
  bool center = false;
  bool shadow = true;
  bool drag_drop = true;
  std::optional<Theme> theme;
};

struct PackageInfo {
  std::string name;
  std::string version;  // a semantic version text
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct Config {
  std::string product_name;
  std::optional<std::string> main_binary_name;
  std::string identifier;
  std::vector<WindowConfig> windows;
  Json plugins = Json::object();  // plug-in name -> its settings
  std::string frontend_dist;
  std::string dev_url;
  std::vector<std::string> bundle_icons;
  std::string minimum_system_version;
};

// A compiled window-label glob pattern (`*`, `?`, `[...]`).
class Pattern {
 public:
  static Result<Pattern> compile(std::string_view glob);
  [[nodiscard]] bool matches(std::string_view label) const;
  [[nodiscard]] const std::string& text() const { return glob_; }

 private:
  std::string glob_;
};

enum class ExecutionContext { Local, Remote };

struct Grant {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<Pattern> windows;
  std::vector<Pattern> webviews;
};

// Which window may call which built-in plug-in command ("plugin:<name>|<command>").
struct Authority {
  std::vector<std::pair<std::string, std::vector<Grant>>> allowed;
  std::vector<std::pair<std::string, std::vector<Grant>>> denied;

  // True when key is allowed for a local page of window `label` and not denied.
  [[nodiscard]] bool allows(std::string_view key, std::string_view label) const;
};

// Where pages, modules, style sheets and fonts come from.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  virtual void setup() const {}
};

struct Icon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

struct Context {
  PackageInfo package;
  Config config;
  Authority authority;
  std::optional<Icon> default_window_icon;
  std::shared_ptr<const AssetSource> assets;
};

// MIME type the pages are served with, by file name extension.
std::string_view mime_type_for(std::string_view path);

// ---- commands --------------------------------------------------------------------------
using Payload = std::variant<Json, std::vector<std::uint8_t>>;

// Takes exactly one answer; answering twice is ignored. Dropping a resolver that never
// answered answers nothing (the page's promise stays pending).
class Resolver {
 public:
  using Sink = std::function<void(bool ok, std::string text)>;
  Resolver() = default;
  explicit Resolver(Sink sink);
  // Success with a JSON text ("null" for no result).
  void resolve(std::string json_text);
  // Failure with an error text.
  void reject(std::string error_text);
  [[nodiscard]] bool answered() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

struct InvokeRequest {
  std::string command;
  Payload payload;
  std::string window_label;  // the calling window
  Resolver resolver;
};

class AppHandle;
// Returns true when it handled (or took over) the request; false leaves it to the
// framework, which answers "Command <name> not found".
using InvokeHandler = std::function<bool(const AppHandle&, InvokeRequest&)>;

// ---- events ----------------------------------------------------------------------------
struct EventTarget {
  std::optional<std::string> label;  // none: any target
};

using ListenerId = std::uint64_t;
// A native listener receives the event's JSON payload text.
using NativeListener = std::function<void(std::string_view payload_json)>;

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized };
class WindowEvent {
 public:
  WindowEventKind kind;
  // Only for CloseRequested: keeps the window open.
  void prevent_close() const { if (prevent_) *prevent_ = true; }
  bool* prevent_ = nullptr;
};

enum class RunEventKind { Ready, ExitRequested, Exit, WindowEvent, WebviewEvent, Resumed, MainEventsCleared };
struct RunEvent {
  RunEventKind kind;
  int exit_code = 0;                      // Exit, ExitRequested
  std::string label;                      // WindowEvent
  std::optional<WindowEventKind> window_event;
};

// ---- windows ---------------------------------------------------------------------------
class Backend;

// A handle of one window, cheap to copy. Operations run on the main thread: from another
// thread a query waits for the main thread's answer, a change is posted without waiting.
class WebviewWindow {
 public:
  WebviewWindow(std::shared_ptr<Backend> backend, std::string label);
  [[nodiscard]] const std::string& label() const { return label_; }

  Result<void> show() const;
  Result<void> hide() const;
  Result<void> center() const;
  Result<void> set_focus() const;
  Result<void> set_position(Position position) const;
  Result<PhysicalPosition> outer_position() const;
  Result<PhysicalSize> outer_size() const;
  Result<double> scale_factor() const;
  Result<bool> is_visible() const;
  Result<std::optional<Monitor>> current_monitor() const;
  Result<std::optional<Monitor>> primary_monitor() const;
  // The handle of the application the window belongs to; none once it has ended.
  [[nodiscard]] std::optional<AppHandle> app_handle() const;
  // Called on the main thread for every event of this window.
  void on_window_event(std::function<void(const WindowEvent&)> listener) const;
  // The platform window object (GtkWindow* on gtk, nullptr on testing).
  [[nodiscard]] void* native_window() const;
  // The window's NSWindow object of the AppKit layer (an Objective-C object that the
  // window keeps; the caller retains it to keep it longer). It reports the pointer
  // entering, moving over and leaving the window to its views' tracking areas, while
  // the page still gets its own pointer events. A window that is gone answers its error.
  [[nodiscard]] Result<void*> ns_window() const;

 private:
  std::shared_ptr<Backend> backend_;
  std::string label_;
};

// ---- plug-ins --------------------------------------------------------------------------
class Plugin {
 public:
  virtual ~Plugin() = default;
  [[nodiscard]] virtual std::string name() const = 0;
  // Called in registration order when the application is built.
  virtual Result<void> initialize(const AppHandle& app, const Json& config) { (void)app; (void)config; return {}; }
  // Called for every run event, before the application's own callback.
  virtual void on_run_event(const AppHandle& app, const RunEvent& event) { (void)app; (void)event; }
};

// ---- application -----------------------------------------------------------------------
struct AppCore;

// Cheap to copy, usable from any thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core);

  // Managed state, one value per type, living until the process ends.
  // Registers value unless a state of type T exists; answers whether it was registered.
  template <class T>
  bool manage(T value) const {
    return manage_any(typeid(T), std::make_shared<T>(std::move(value)));
  }
  // The state of type T, or nullptr when none is registered.
  template <class T>
  T* state() const {
    return static_cast<T*>(state_any(typeid(T)));
  }

  [[nodiscard]] std::optional<WebviewWindow> get_webview_window(std::string_view label) const;
  [[nodiscard]] std::vector<std::string> window_labels() const;

  // Events to every page and native listener (broadcast) or to one window's label.
  Result<void> emit(std::string_view event, std::string_view payload_json) const;
  Result<void> emit_to(std::string_view label, std::string_view event, std::string_view payload_json) const;
  // Native listeners run inside the emitting call, on the emitting thread, after the
  // pages were sent the event. They hear events of any target.
  ListenerId listen(std::string event, NativeListener listener) const;
  void unlisten(ListenerId id) const;

  // Runs fn on the main thread (at once when called there).
  void run_on_main_thread(std::function<void()> fn) const;
  // Asks the loop to exit with code (goes through ExitRequested and Exit).
  void exit(int code) const;
  // Ends the application as exit(0) does (ExitRequested, then Exit to the plug-ins and the
  // run-event callback) and then starts the program again in the same process: the
  // executable at the path the process was started from (read again, so a program that was
  // replaced on disk meanwhile starts in its new version), with the original arguments and
  // environment. From a thread other than the main thread the call never returns on the gtk
  // backend; on the main thread it returns, and the relaunch follows once the loop has
  // ended. The testing backend ends its loop the same way, records the restart
  // (testing::restart_requested) and returns.
  void restart() const;
  [[nodiscard]] const PackageInfo& package_info() const;
  [[nodiscard]] const Config& config() const;
  // The application data directory: $XDG_DATA_HOME/<identifier> or ~/.local/share/<identifier>,
  // as the environment was when the process first asked (GLib keeps the folder).
  [[nodiscard]] std::optional<std::string> app_data_dir() const;
  [[nodiscard]] Plugin* plugin(std::string_view name) const;
  [[nodiscard]] const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  bool manage_any(std::type_index type, std::shared_ptr<void> value) const;
  void* state_any(std::type_index type) const;
  std::shared_ptr<AppCore> core_;
};

class App;
using SetupHook = std::function<Result<void>(App&)>;
using RunEventCallback = std::function<void(const AppHandle&, const RunEvent&)>;

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core);
  [[nodiscard]] AppHandle handle() const;
  // Runs the event loop until the application exits; answers the exit code.
  // Must be called on the main thread.
  int run(RunEventCallback on_run_event);

 private:
  std::shared_ptr<AppCore> core_;
};

// Makes the backend of one application when it is built.
using BackendFactory = std::function<std::shared_ptr<Backend>()>;

class Builder {
 public:
  // An application on the gtk backend.
  Builder();
  // An application on the backend that make_backend makes.
  explicit Builder(BackendFactory make_backend);
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);
  // Builds the application: initialises the plug-ins, the default application menu.
  Result<App> build(Context context);

 private:
  BackendFactory make_backend_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler invoke_handler_;
  SetupHook setup_;
};

}  // namespace webview
