// The GTK 3 + WebKitGTK backend: one GtkApplication with the default application menu,
// one ephemeral web context that serves the "app" scheme from the asset source, one
// toplevel with one web view per configured window, all views in one web process.
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core.hpp"
#include "gtk/ns_window.hpp"
#include "gtk/page_script.hpp"
#include "gtk/process_setup.hpp"
#include "gtk/relaunch.hpp"
#include "text/text.hpp"
#include "tray_backend.hpp"

namespace webview {
namespace {

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && std::string_view(v) == "1";
}

// Milliseconds since this process started, from its start time in /proc/self/stat and
// the boot-time clock.
double ms_since_process_start() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  std::uint64_t start_ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) start_ticks = text::parse_decimal(field).value_or(0);
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  double now_ms = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  return now_ms - static_cast<double>(start_ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

Monitor to_monitor(GdkMonitor* m, int index) {
  Monitor out;
  const char* model = gdk_monitor_get_model(m);
  out.name = model != nullptr ? model : "monitor " + std::to_string(index);
  int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle g, w;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &w);
  out.position = {g.x * scale, g.y * scale};
  out.size = {static_cast<std::uint32_t>(g.width * scale), static_cast<std::uint32_t>(g.height * scale)};
  out.work_area_position = {w.x * scale, w.y * scale};
  out.work_area_size = {static_cast<std::uint32_t>(w.width * scale), static_cast<std::uint32_t>(w.height * scale)};
  out.scale_factor = scale;
  return out;
}

int monitor_index(GdkDisplay* display, GdkMonitor* m) {
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    if (gdk_display_get_monitor(display, i) == m) return i;
  return 0;
}

class GtkBackend;

constexpr std::string_view own_origin = "app://localhost/";

GtkApplication* shared_app = nullptr;
const GtkBackend* quit_owner = nullptr;  // the backend the quit action calls

class GtkWin final : public BackendWindow {
 public:
  GtkWin(GtkBackend& backend, WindowConfig config) : backend_(backend), config_(std::move(config)) {}

  Result<void> show() override {
    // A window that takes the focus when shown is active for the clicks that follow.
    if (config_.focus && config_.focusable) focus_requested_ = true;
    gtk_widget_show(window_);
    return {};
  }
  Result<void> hide() override {
    focus_requested_ = false;
    gtk_widget_hide(window_);
    return {};
  }
  Result<void> center() override {
    GdkMonitor* m = monitor();
    if (m == nullptr) return {};
    GdkRectangle wa;
    gdk_monitor_get_workarea(m, &wa);
    auto [w, h] = logical_outer_size();
    gtk_window_move(GTK_WINDOW(window_), wa.x + (wa.width - w) / 2, wa.y + (wa.height - h) / 2);
    return {};
  }
  Result<void> set_focus() override {
    // The program activates the window itself: a click that follows, even one that reaches
    // the window before the window manager's focus does, does not activate it.
    focus_requested_ = true;
    gtk_window_present(GTK_WINDOW(window_));
    return {};
  }
  Result<void> set_position(PhysicalPosition p) override {
    double s = scale();
    gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(p.x / s)), static_cast<int>(std::lround(p.y / s)));
    return {};
  }
  Result<PhysicalPosition> outer_position() override {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    int s = static_cast<int>(scale());
    return PhysicalPosition{x * s, y * s};
  }
  Result<PhysicalSize> outer_size() override {
    auto [w, h] = logical_outer_size();
    int s = static_cast<int>(scale());
    return PhysicalSize{static_cast<std::uint32_t>(w * s), static_cast<std::uint32_t>(h * s)};
  }
  Result<double> scale_factor() override { return scale(); }
  Result<bool> is_visible() override { return gtk_widget_get_visible(window_) != FALSE; }
  Result<std::optional<Monitor>> current_monitor() override {
    GdkMonitor* m = monitor();
    if (m == nullptr) return std::optional<Monitor>{};
    return std::optional<Monitor>{to_monitor(m, monitor_index(gdk_display_get_default(), m))};
  }
  void* native() override { return window_; }
  Result<void*> ns_window() override { return gtk::ns_window_for(window_, GTK_WIDGET(view_), config_, ns_); }

  double scale() const { return gtk_widget_get_scale_factor(window_); }

  // The size with the frame once the window is on screen, else the size it asks for.
  std::pair<int, int> logical_outer_size() const {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk != nullptr && gtk_widget_get_mapped(window_)) {
      GdkRectangle r;
      gdk_window_get_frame_extents(gdk, &r);
      return {r.width, r.height};
    }
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return {w, h};
  }

  GdkMonitor* monitor() const {
    GdkDisplay* display = gdk_display_get_default();
    if (GdkWindow* gdk = gtk_widget_get_window(window_); gdk != nullptr)
      return gdk_display_get_monitor_at_window(display, gdk);
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return gdk_display_get_monitor_at_point(display, x + w / 2, y + h / 2);
  }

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
};

class GtkBackend final : public Backend, public std::enable_shared_from_this<GtkBackend> {
 public:
  ~GtkBackend() override {
    // The windows' signal handlers point into this backend: detach them first.
    for (auto& w : windows_) {
      if (!w->alive_) continue;
      w->alive_ = false;
      g_signal_handlers_disconnect_by_data(w->window_, w.get());
      g_signal_handlers_disconnect_by_data(w->view_, w.get());
      g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view_), w.get());
      gtk_widget_destroy(w->window_);
    }
    if (app_ != nullptr && quit_owner == this) {
      g_action_map_remove_action(G_ACTION_MAP(app_), "quit");
      quit_owner = nullptr;
    }
    if (settings_ != nullptr) g_object_unref(settings_);
    if (context_ != nullptr) g_object_unref(context_);
  }

  Result<void> build(const std::shared_ptr<AppCore>& core) override {
    main_id_ = std::this_thread::get_id();
    launch_ = gtk::current_launch_command();
    // Both change the environment, so they come before GTK starts threads of its own.
    gtk::prefer_lean_web_process();
    if (!gtk::init_gtk_without_gl()) return std::unexpected(Error{"cannot open the display"});
    const Context& ctx = core->context;
    const char* id = g_application_id_is_valid(ctx.config.identifier.c_str()) ? ctx.config.identifier.c_str() : nullptr;
    // One GtkApplication per process (it stays registered until the process ends); a
    // later application of the same process takes it over.
    if (shared_app == nullptr) {
      GtkApplication* app = gtk_application_new(id, G_APPLICATION_NON_UNIQUE);
      GError* error = nullptr;
      if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
        std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        g_object_unref(app);
        return std::unexpected(Error{"cannot register the application: " + message});
      }
      shared_app = app;
    }
    app_ = shared_app;
    // The default application menu: one quit item that leaves through the normal exit.
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                       static_cast<GtkBackend*>(self)->request_exit(0);
                     }), this);
    g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(quit));  // replaces an earlier one
    g_object_unref(quit);
    quit_owner = this;
    GMenu* menu = g_menu_new();
    std::string item = "Quit " + ctx.config.product_name;
    g_menu_append(menu, item.c_str(), "app.quit");
    gtk_application_set_app_menu(app_, G_MENU_MODEL(menu));
    g_object_unref(menu);
    const char* accels[] = {"<Primary>q", nullptr};
    gtk_application_set_accels_for_action(app_, "app.quit", accels);

    bool dark = false, light = false;
    for (const auto& w : ctx.config.windows) {
      if (w.theme == Theme::Dark) dark = true;
      if (w.theme == Theme::Light) light = true;
    }
    if (dark || light)
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);

    if (const auto& icon = ctx.default_window_icon;
        icon && icon->width > 0 && icon->height > 0 &&
        icon->rgba.size() == std::size_t{icon->width} * icon->height * 4) {
      GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                                    static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
      gtk_window_set_default_icon(pixbuf);
      g_object_unref(pixbuf);
      g_bytes_unref(bytes);
    }

    // Ephemeral: WebKit keeps nothing on disk.
    context_ = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context_, "app", &GtkBackend::serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    settings_ = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (env_on("WEBVIEW_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings_, TRUE);
    trace_loads_ = env_on("WEBVIEW_TRACE_LOADS");
    // For the end-to-end tests: every command a page sends, and every first click that
    // only activates its window.
    trace_clicks_ = env_on("WEBVIEW_TRACE_INPUT");
    return {};
  }

  void run_impl(const std::shared_ptr<AppCore>&) override {
    loop_ = g_main_loop_new(nullptr, FALSE);
    auto on_signal = +[](gpointer self) -> gboolean {
      static_cast<GtkBackend*>(self)->request_exit(0);
      return G_SOURCE_CONTINUE;
    };
    guint term = g_unix_signal_add(SIGTERM, on_signal, this);
    guint intr = g_unix_signal_add(SIGINT, on_signal, this);
    g_idle_add(+[](gpointer self) -> gboolean {
      static_cast<GtkBackend*>(self)->loop_ready();
      return G_SOURCE_REMOVE;
    }, this);
    g_main_loop_run(loop_);
    g_source_remove(term);
    g_source_remove(intr);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
  }

  void quit_impl() override {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
  }

  void relaunch() override {
    std::string failure = launch_ ? gtk::relaunch(*launch_) : "the program's own path is unknown";
    std::fprintf(stderr, "webview: restart failed: %s\n", failure.c_str());
    std::fflush(stderr);
  }

  // The process is about to be replaced; this thread has nothing left to do.
  void wait_for_relaunch_impl() override {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }

  [[nodiscard]] bool is_main_thread() const override { return std::this_thread::get_id() == main_id_; }

  bool post(std::function<void()> fn) override {
    if (!enqueue(std::move(fn))) return false;
    if (!wake_pending_.exchange(true)) {
      // The idle may outlast this backend (a loop that ended before it ran).
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          +[](gpointer data) -> gboolean {
            if (auto b = static_cast<std::weak_ptr<GtkBackend>*>(data)->lock()) {
              b->wake_pending_.store(false);
              b->run_queue();
            }
            return G_SOURCE_REMOVE;
          },
          new std::weak_ptr<GtkBackend>(weak_from_this()),
          +[](gpointer data) { delete static_cast<std::weak_ptr<GtkBackend>*>(data); });
    }
    return true;
  }

  Result<std::unique_ptr<BackendTray>> create_tray(TrayParts parts) override { return make_gtk_tray(std::move(parts)); }

  Result<void> create_window(const WindowConfig& config) override {
    auto owned = std::make_unique<GtkWin>(*this, config);
    GtkWin* w = owned.get();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window_ = window;
    GtkWindow* gw = GTK_WINDOW(window);
    gtk_application_add_window(app_, gw);
    gtk_window_set_title(gw, config.title.c_str());
    int width = static_cast<int>(std::lround(config.width)), height = static_cast<int>(std::lround(config.height));
    gtk_window_set_default_size(gw, width, height);
    gtk_window_set_decorated(gw, config.decorations);
    gtk_window_set_resizable(gw, config.resizable);
    gtk_window_set_deletable(gw, config.closable);
    gtk_window_set_keep_above(gw, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(gw, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(gw, config.skip_taskbar);
    gtk_window_set_accept_focus(gw, config.focusable);
    gtk_window_set_focus_on_map(gw, config.focus && config.focusable);
    if (config.center) gtk_window_set_position(gw, GTK_WIN_POS_CENTER);
    // Minimise, maximise and close buttons of the window manager.
    if (!(config.minimizable && config.maximizable && config.closable && config.resizable)) {
      g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                         const WindowConfig& c = static_cast<GtkWin*>(data)->config_;
                         int f = GDK_FUNC_MOVE;
                         if (c.resizable) f |= GDK_FUNC_RESIZE;
                         if (c.minimizable) f |= GDK_FUNC_MINIMIZE;
                         if (c.maximizable) f |= GDK_FUNC_MAXIMIZE;
                         if (c.closable) f |= GDK_FUNC_CLOSE;
                         gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(f));
                       }), w);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script = gtk::page_script(config.label);
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(&GtkBackend::on_message), w);
    webkit_user_content_manager_register_script_message_handler(content, "ipc");

    // One web process for all views: the first view makes it, the others relate to it.
    GtkWidget* view = nullptr;
    if (first_view_ == nullptr) {
      view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings_,
                                     "user-content-manager", content, nullptr));
      first_view_ = WEBKIT_WEB_VIEW(view);
      g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&first_view_));
    } else {
      view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_, "settings", settings_,
                                     "user-content-manager", content, nullptr));
    }
    g_object_unref(content);
    w->view_ = WEBKIT_WEB_VIEW(view);
    if (!config.resizable) gtk_widget_set_size_request(view, width, height);
    if (!config.drag_drop) gtk_drag_dest_unset(view);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);

    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkBackend::on_load), w);
    // Ahead of the view's own handlers (the signals run theirs last), so a dropped click
    // never reaches the page. A window that cannot take the focus is never activated by a
    // click, so every click of it reaches the page.
    if (!config.accept_first_mouse && config.focusable) {
      g_signal_connect(view, "button-press-event", G_CALLBACK(&GtkBackend::on_view_button), w);
      g_signal_connect(view, "button-release-event", G_CALLBACK(&GtkBackend::on_view_button), w);
    }
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkBackend::on_delete), w);
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkBackend::on_destroy), w);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&GtkBackend::on_focus_in), w);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(&GtkBackend::on_focus_out), w);
    g_signal_connect(window, "configure-event", G_CALLBACK(&GtkBackend::on_configure), w);

    windows_.push_back(std::move(owned));
    add_label(config.label);
    std::string uri = std::string(own_origin) + config.url;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    // Every window exists on the display from the start, shown or not.
    gtk_widget_realize(window);
    if (config.visible) gtk_widget_show(window);
    return {};
  }

  BackendWindow* window(std::string_view label) override { return find(label); }

  GtkWin* find(std::string_view label) {
    for (auto& w : windows_)
      if (w->alive_ && w->config_.label == label) return w.get();
    return nullptr;
  }

  Result<std::optional<Monitor>> primary_monitor() override {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::optional<Monitor>{};
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    if (m == nullptr && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (m == nullptr) return std::optional<Monitor>{};
    return std::optional<Monitor>{to_monitor(m, monitor_index(display, m))};
  }

  void deliver_page_event(const std::string& label, ListenerId listener, const std::string&,
                          const std::string& payload_json) override {
    evaluate(label, "window.__WEBVIEW__&&window.__WEBVIEW__.__event(" + std::to_string(listener) + "," +
                        payload_json + ")");
  }

  void deliver_answer(const std::string& label, std::uint64_t request_id, bool ok, const std::string& text) override {
    std::string value;
    if (ok && !Json::accept(text)) {
      ok = false;
      value = Json("the command's answer is not valid JSON").dump();
    } else if (ok) {
      value = text;
    } else {
      value = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    evaluate(label, "window.__WEBVIEW__&&window.__WEBVIEW__.__answer(" + std::to_string(request_id) + "," +
                        (ok ? "true," : "false,") + value + ")");
  }

  void on_main_context(std::function<void()> fn) override {
    if (is_main_thread()) {
      fn();
      return;
    }
    g_idle_add_full(G_PRIORITY_DEFAULT,
                    +[](gpointer data) -> gboolean {
                      (*static_cast<std::function<void()>*>(data))();
                      return G_SOURCE_REMOVE;
                    },
                    new std::function<void()>(std::move(fn)),
                    +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

 private:
  // Runs script in the page of window `label`, on the main thread.
  void evaluate(const std::string& label, std::string script) {
    auto run = [this, label, script = std::move(script)] {
      if (GtkWin* w = find(label))
        webkit_web_view_evaluate_javascript(w->view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    };
    if (is_main_thread()) run(); else post(std::move(run));
  }

  static void serve(WebKitURISchemeRequest* request, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string key = path != nullptr ? path : "";
    auto core = b->core();
    std::optional<std::vector<std::uint8_t>> body;
    if (core && core->context.assets) body = core->context.assets->get(key);
    if (!body) {
      GError* error = g_error_new(g_quark_from_static_string("webview-asset-error-quark"), 404,
                                  "Not Found: %s", key.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GBytes* bytes = g_bytes_new(body->data(), body->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    std::string type(mime_type_for(key));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!w->alive_ || !jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string message(text);
    g_free(text);
    auto core = w->backend_.core();
    if (!core) return;
    // Only the application's own pages may send commands, not a page the view was
    // navigated to elsewhere.
    const char* uri = webkit_web_view_get_uri(w->view_);
    if (uri == nullptr || !std::string_view(uri).starts_with(own_origin)) {
      Json request = Json::parse(message, nullptr, false);
      if (request.is_object() && request.contains("id") && request["id"].is_number_unsigned())
        w->backend_.deliver_answer(w->config_.label, request["id"].get<std::uint64_t>(), false,
                                   "commands are accepted only from the application's own pages");
      return;
    }
    if (w->backend_.trace_clicks_) {
      Json request = Json::parse(message, nullptr, false);
      if (request.is_object() && request.contains("cmd") && request["cmd"].is_string()) {
        std::fprintf(stderr, "webview: command %s from %s\n", request["cmd"].get<std::string>().c_str(),
                     w->config_.label.c_str());
        std::fflush(stderr);
      }
    }
    handle_page_message(*core, w->config_.label, message);
  }

  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
      // A new document: the listeners of the old one are gone with it.
      if (auto core = w->backend_.core()) drop_page_listeners(*core, w->config_.label);
    } else if (event == WEBKIT_LOAD_FINISHED && w->backend_.trace_loads_) {
      std::fprintf(stderr, "webview: loaded %s %.1f\n", w->config_.label.c_str(), ms_since_process_start());
      std::fflush(stderr);
    }
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    auto core = w->backend_.core();
    if (!core) return FALSE;
    bool prevented = deliver_window_event(*core, w->config_.label, WindowEventKind::CloseRequested);
    return prevented ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    if (!w->alive_) return;
    w->alive_ = false;
    w->backend_.remove_label(w->config_.label);
    if (auto core = w->backend_.core()) deliver_window_event(*core, w->config_.label, WindowEventKind::Destroyed);
  }

  // A click on a window that does not accept the first mouse reaches the page only when
  // the window was active before the click. Under a window manager that focuses on click
  // the focus-in may come before or after the press: before it, a focus-in that the program
  // did not ask for and that reached the window at or after the press's time was caused by
  // the press; after it, the window is not focused yet at the press.
  static gboolean on_view_button(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    if (e->button < 1 || e->button > 32) return FALSE;
    std::uint32_t bit = 1u << (e->button - 1);
    if (e->type == GDK_BUTTON_RELEASE) {
      bool dropped = (w->dropped_buttons_ & bit) != 0;
      w->dropped_buttons_ &= ~bit;
      return dropped ? TRUE : FALSE;
    }
    if (e->type != GDK_BUTTON_PRESS) return (w->dropped_buttons_ & bit) != 0 ? TRUE : FALSE;
    bool focused = gtk_window_has_toplevel_focus(GTK_WINDOW(w->window_)) || w->focus_requested_;
    bool focused_by_this_press = w->focused_by_click_at_ != 0 &&
                                 static_cast<std::int32_t>(w->focused_by_click_at_ - e->time) >= 0;
    if (focused && !focused_by_this_press) return FALSE;
    w->dropped_buttons_ |= bit;
    w->focused_by_click_at_ = 0;  // the next press finds the window active
    if (w->backend_.trace_clicks_) {
      std::fprintf(stderr, "webview: first click on %s only activates it\n", w->config_.label.c_str());
      std::fflush(stderr);
    }
    return TRUE;
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    if (!w->config_.accept_first_mouse && w->config_.focusable) {
      if (w->focus_requested_) {
        w->focused_by_click_at_ = 0;
      } else {
        // The server's time now: a press with an earlier time came before this focus.
        GdkWindow* gdk = gtk_widget_get_window(w->window_);
        w->focused_by_click_at_ = gdk != nullptr && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : 0;
      }
      w->focus_requested_ = false;
    }
    if (auto core = w->backend_.core()) deliver_window_event(*core, w->config_.label, WindowEventKind::Focused);
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    w->focus_requested_ = false;
    w->focused_by_click_at_ = 0;
    if (auto core = w->backend_.core()) deliver_window_event(*core, w->config_.label, WindowEventKind::Unfocused);
    return FALSE;
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
    auto* w = static_cast<GtkWin*>(data);
    GdkRectangle now{e->x, e->y, e->width, e->height};
    GdkRectangle before = w->last_;
    w->last_ = now;
    auto core = w->backend_.core();
    if (!core) return FALSE;
    if (now.x != before.x || now.y != before.y) deliver_window_event(*core, w->config_.label, WindowEventKind::Moved);
    if (now.width != before.width || now.height != before.height)
      deliver_window_event(*core, w->config_.label, WindowEventKind::Resized);
    return FALSE;
  }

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

}  // namespace

std::shared_ptr<Backend> make_gtk_backend() {
  // Its windows belong to the main thread: so does its end, whoever drops it last.
  return std::shared_ptr<GtkBackend>(new GtkBackend, [](GtkBackend* b) {
    b->on_main_context([b] { delete b; });
  });
}

}  // namespace webview
