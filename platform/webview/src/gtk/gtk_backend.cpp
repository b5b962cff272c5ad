// The GTK 3 + WebKitGTK backend: one GtkApplication with the default application menu,
// one ephemeral web context that serves the "app" scheme from the asset source, one
// toplevel with one web view per configured window, all views in one web process. This
// part: the application, the loop, the main thread's queue and the pages' deliveries.
#include <glib-unix.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "gtk/gtk_backend.hpp"
#include "gtk/process_setup.hpp"

namespace webview {
namespace gtk {
namespace {

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && std::string_view(v) == "1";
}

GtkApplication* shared_app = nullptr;
const GtkBackend* quit_owner = nullptr;  // the backend the quit action calls

}  // namespace

GtkBackend::~GtkBackend() {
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

Result<void> GtkBackend::build(const std::shared_ptr<AppCore>& core) {
  main_id_ = std::this_thread::get_id();
  launch_ = gtk::current_launch_command();
  // Both change the environment, so they come before GTK starts threads of its own.
  gtk::prefer_lean_web_process();
  gtk::use_lean_heap();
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

  // Ephemeral: WebKit keeps nothing on disk. The pages share their library script, style
  // sheets and font, and the memory cache (which the document-viewer model turns off) lets
  // every page after the first take them decoded and parsed from the first, instead of
  // asking this process for them again: some 3 MB less in the web process and a quicker
  // start. The assets never change while the program runs.
  context_ = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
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

void GtkBackend::run_impl(const std::shared_ptr<AppCore>&) {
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

void GtkBackend::quit_impl() {
  if (loop_ != nullptr) g_main_loop_quit(loop_);
}

void GtkBackend::relaunch() {
  std::string failure = launch_ ? gtk::relaunch(*launch_) : "the program's own path is unknown";
  std::fprintf(stderr, "webview: restart failed: %s\n", failure.c_str());
  std::fflush(stderr);
}

// The process is about to be replaced; this thread has nothing left to do.
void GtkBackend::wait_for_relaunch_impl() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

bool GtkBackend::post(std::function<void()> fn) {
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

void GtkBackend::deliver_page_event(const std::string& label, ListenerId listener, const std::string&,
                        const std::string& payload_json) {
  call_page(label, PageCall{kEventBody, listener, payload_json});
}

void GtkBackend::deliver_answer(const std::string& label, std::uint64_t request_id, bool ok, const std::string& text) {
  std::string value;
  if (ok && !Json::accept(text)) {
    ok = false;
    value = Json("the command's answer is not valid JSON").dump();
  } else if (ok) {
    value = text;
  } else {
    value = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  call_page(label, PageCall{ok ? kAnswerBody : kRefusalBody, request_id, std::move(value)});
}

void GtkBackend::on_main_context(std::function<void()> fn) {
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

GVariant* GtkBackend::PageCall::arguments() const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  // A double, as the page's numbers are; ids stay far below 2^53.
  g_variant_builder_add(&b, "{sv}", "id", g_variant_new_double(static_cast<double>(id)));
  g_variant_builder_add(&b, "{sv}", "json", g_variant_new_take_string(g_strndup(json.data(), json.size())));
  return g_variant_builder_end(&b);
}

void GtkBackend::call_page(const std::string& label, PageCall call) {
  auto run = [this, label, call = std::move(call)] {
    GtkWin* w = find(label);
    if (w == nullptr) return;
    // WebKit reads the arguments without taking the floating reference: the call owns them.
    GVariant* arguments = g_variant_ref_sink(call.arguments());
    webkit_web_view_call_async_javascript_function(w->view_, call.body, -1, arguments, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
    g_variant_unref(arguments);
  };
  if (is_main_thread()) run(); else post(std::move(run));
}

}  // namespace gtk

using gtk::GtkBackend;

std::shared_ptr<Backend> make_gtk_backend() {
  // Its windows belong to the main thread: so does its end, whoever drops it last.
  return std::shared_ptr<GtkBackend>(new GtkBackend, [](GtkBackend* b) {
    b->on_main_context([b] { delete b; });
  });
}

}  // namespace webview
