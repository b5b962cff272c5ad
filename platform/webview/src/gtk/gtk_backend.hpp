#pragma once
// The GTK backend's own declarations, shared by its parts: the application, the loop and
// the pages' deliveries (gtk_backend.cpp), the windows (gtk_window.cpp), the "app" scheme
// of the assets (asset_scheme.cpp), and the signals of the windows and their pages
// (window_signals.cpp).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core.hpp"
#include "gtk/ns_window.hpp"
#include "gtk/relaunch.hpp"
#include "tray_backend.hpp"

namespace webview::gtk {

class GtkBackend;

// The origin of the application's own pages.
inline constexpr std::string_view own_origin = "app://localhost/";

class GtkWin final : public BackendWindow {
 public:
  GtkWin(GtkBackend& backend, WindowConfig config) : backend_(backend), config_(std::move(config)) {}

  Result<void> show() override;
  Result<void> hide() override;
  Result<void> center() override;
  Result<void> set_focus() override;
  Result<void> set_position(PhysicalPosition p) override;
  Result<PhysicalPosition> outer_position() override;
  Result<PhysicalSize> outer_size() override;
  Result<double> scale_factor() override { return scale(); }
  Result<bool> is_visible() override { return gtk_widget_get_visible(window_) != FALSE; }
  Result<std::optional<Monitor>> current_monitor() override;
  void* native() override { return window_; }
  Result<void*> ns_window() override { return gtk::ns_window_for(window_, GTK_WIDGET(view_), config_, ns_); }

  double scale() const { return gtk_widget_get_scale_factor(window_); }

  // Puts the hidden (or minimised) window on screen, focused when `present`.
  //
  // While a window is hidden its page's timers rest and WebKit draws nothing of it. When
  // the window is back, WebKit draws the page as it stands before the page hears that it
  // is visible, and after a short absence it first puts up the frame it kept from before
  // the hide. So a loaded page is first asked to bring what it shows up to date
  // (__beforeShow, which runs before WebKit learns of the map); and a window without
  // decorations is mapped veiled (an empty shape: on screen for WebKit, nothing of it on
  // the display) until the page has drawn a frame since (__beforeShow's answer), or
  // kRevealWaitMs have passed. A decorated window is not veiled: its window manager's
  // frame would show around the hole.
  void reveal(bool present);
  // Ends the reveal `generation` if it is still the current one: the veil goes.
  // timer_ended: the call comes from the reveal's time limit, whose source ends with it.
  void finish_reveal(std::uint64_t generation, bool timer_ended);
  void cancel_reveal();

  // The size with the frame once the window is on screen, else the size it asks for.
  std::pair<int, int> logical_outer_size() const;
  GdkMonitor* monitor() const;

  GtkBackend& backend_;
  WindowConfig config_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool alive_ = true;
  GdkRectangle last_{0, 0, 0, 0};
  // First clicks of a window that does not accept them (see GtkBackend::on_view_button).
  bool focus_requested_ = false;  // shown or presented by the program, its focus-in not yet seen
  guint32 focused_by_click_at_ = 0;  // X server time of a focus-in the program did not ask for
  std::uint32_t dropped_buttons_ = 0;  // buttons whose press was dropped: drop their release too
  std::shared_ptr<gtk::NsWindowBinding> ns_;
  bool page_loaded_ = false;  // its document has finished loading
  bool veiled_ = false;
  std::uint64_t reveal_generation_ = 0;
  guint reveal_timeout_ = 0;
};

// What the showing of a window calls in its page first (it settles once the page has drawn
// a frame while visible), and the longest a veiled window waits for it.
inline constexpr const char* kBeforeShowBody = "return window.__WEBVIEW__&&window.__WEBVIEW__.__beforeShow()";
inline constexpr guint kRevealWaitMs = 150;

class GtkBackend final : public Backend, public std::enable_shared_from_this<GtkBackend> {
 public:
  ~GtkBackend() override;

  Result<void> build(const std::shared_ptr<AppCore>& core) override;
  void run_impl(const std::shared_ptr<AppCore>&) override;
  void quit_impl() override;
  void relaunch() override;
  void wait_for_relaunch_impl() override;

  [[nodiscard]] bool is_main_thread() const override { return std::this_thread::get_id() == main_id_; }

  bool post(std::function<void()> fn) override;

  Result<std::unique_ptr<BackendTray>> create_tray(TrayParts parts) override { return make_gtk_tray(std::move(parts)); }

  Result<void> create_window(const WindowConfig& config) override;

  BackendWindow* window(std::string_view label) override { return find(label); }

  GtkWin* find(std::string_view label);

  Result<std::optional<Monitor>> primary_monitor() override;

  void deliver_page_event(const std::string& label, ListenerId listener, const std::string&,
                          const std::string& payload_json) override;

  void deliver_answer(const std::string& label, std::uint64_t request_id, bool ok, const std::string& text) override;

  void on_main_context(std::function<void()> fn) override;

 private:
  // What the native side hands a page: an event for a listener (id is the listener) or the
  // answer to a request (id is the request), with its value as JSON text.
  //
  // Each one runs one of three fixed function bodies, with these values as its arguments. A
  // script text that held the values would be a program never seen before at every event;
  // the web process would parse and compile each one and keep their sources and code for a
  // while. With a fixed text it compiles each body once.
  static constexpr const char* kEventBody =
      "window.__WEBVIEW__&&window.__WEBVIEW__.__event(id,JSON.parse(json))";
  static constexpr const char* kAnswerBody =
      "window.__WEBVIEW__&&window.__WEBVIEW__.__answer(id,true,JSON.parse(json))";
  static constexpr const char* kRefusalBody =
      "window.__WEBVIEW__&&window.__WEBVIEW__.__answer(id,false,JSON.parse(json))";
  struct PageCall {
    const char* body;
    std::uint64_t id;
    std::string json;
    // The arguments as WebKit takes them: a new floating a{sv} of id and json.
    GVariant* arguments() const;
  };

  // Runs the call in the page of window `label`, on the main thread.
  void call_page(const std::string& label, PageCall call);

  // The handler of the "app" scheme: the asset at the request's path, else 404.
  static void serve(WebKitURISchemeRequest* request, gpointer self);

  // The signals of a window and its page; data is the window's GtkWin.
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static gboolean on_view_button(GtkWidget*, GdkEventButton* e, gpointer data);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data);

  std::thread::id main_id_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  WebKitWebView* first_view_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::atomic<bool> wake_pending_{false};
  std::vector<std::unique_ptr<GtkWin>> windows_;
  bool trace_loads_ = false;
  bool trace_clicks_ = false;
  std::optional<gtk::LaunchCommand> launch_;
};

}  // namespace webview::gtk
