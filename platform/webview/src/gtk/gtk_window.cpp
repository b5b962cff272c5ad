// The GTK backend's windows: their geometry and monitors, and how a window of the
// configuration is made (a toplevel with one web view, its page script and signals).
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include "gtk/gtk_backend.hpp"
#include "gtk/page_script.hpp"

namespace webview::gtk {
namespace {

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

// Gives the X window an empty shape, for drawing and for the pointer, or its whole
// rectangle back: veiled, it is mapped (WebKit draws its page) and nothing of it is seen.
// The requests go to the X server here and now; GDK's own shape of a window mapped before
// reaches the server only at its next paint. False where the window is not an X window.
bool set_veil(GtkWidget* window, bool veiled) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return false;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  ::Window xid = GDK_WINDOW_XID(gdk);
  for (int kind : {ShapeBounding, ShapeInput}) {
    if (veiled)
      XShapeCombineRectangles(display, xid, kind, 0, 0, nullptr, 0, ShapeSet, YXBanded);
    else
      XShapeCombineMask(display, xid, kind, 0, 0, None, ShapeSet);
  }
  return true;
}

int monitor_index(GdkDisplay* display, GdkMonitor* m) {
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    if (gdk_display_get_monitor(display, i) == m) return i;
  return 0;
}

}  // namespace

// A reveal that the page's answer or the time limit ends; the window may be gone by then.
struct RevealTicket {
  std::weak_ptr<GtkBackend> backend;
  std::string label;
  std::uint64_t generation;

  // timer_ended: called by the time limit's own source, which ends with this call.
  void finish(bool timer_ended = false) const {
    if (auto b = backend.lock())
      if (GtkWin* w = b->find(label)) w->finish_reveal(generation, timer_ended);
  }
};

void GtkWin::reveal(bool present) {
  cancel_reveal();
  // A page still loading draws its first frame from what it loads.
  if (page_loaded_) {
    std::uint64_t generation = reveal_generation_;
    auto ticket = [&] { return new RevealTicket{backend_.weak_from_this(), config_.label, generation}; };
    if (!config_.decorations && set_veil(window_, true)) {
      veiled_ = true;
      reveal_timeout_ = g_timeout_add_full(
          G_PRIORITY_DEFAULT, kRevealWaitMs,
          +[](gpointer data) -> gboolean {
            static_cast<RevealTicket*>(data)->finish(true);
            return G_SOURCE_REMOVE;
          },
          ticket(), +[](gpointer data) { delete static_cast<RevealTicket*>(data); });
    }
    // Sent before the map, so the page runs it before WebKit tells it that it is visible.
    webkit_web_view_call_async_javascript_function(
        view_, kBeforeShowBody, -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<RevealTicket> t(static_cast<RevealTicket*>(data));
          if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
            g_object_unref(value);
          t->finish();
        },
        ticket());
  }
  if (present) gtk_window_present(GTK_WINDOW(window_)); else gtk_widget_show(window_);
}

void GtkWin::finish_reveal(std::uint64_t generation, bool timer_ended) {
  if (generation != reveal_generation_) return;
  if (timer_ended) reveal_timeout_ = 0;  // not to be removed again
  cancel_reveal();
}

void GtkWin::cancel_reveal() {
  ++reveal_generation_;
  if (reveal_timeout_ != 0) g_source_remove(reveal_timeout_);
  reveal_timeout_ = 0;
  if (veiled_) set_veil(window_, false);
  veiled_ = false;
}

Result<void> GtkWin::show() {
  // A window that takes the focus when shown is active for the clicks that follow.
  if (config_.focus && config_.focusable) focus_requested_ = true;
  if (!gtk_widget_get_visible(window_)) reveal(false);
  return {};
}

Result<void> GtkWin::hide() {
  focus_requested_ = false;
  cancel_reveal();
  gtk_widget_hide(window_);
  return {};
}

Result<void> GtkWin::center() {
  GdkMonitor* m = monitor();
  if (m == nullptr) return {};
  GdkRectangle wa;
  gdk_monitor_get_workarea(m, &wa);
  auto [w, h] = logical_outer_size();
  gtk_window_move(GTK_WINDOW(window_), wa.x + (wa.width - w) / 2, wa.y + (wa.height - h) / 2);
  return {};
}

Result<void> GtkWin::set_focus() {
  // The program activates the window itself: a click that follows, even one that reaches
  // the window before the window manager's focus does, does not activate it.
  focus_requested_ = true;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  bool minimised = gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (gtk_widget_get_visible(window_) && !minimised)
    gtk_window_present(GTK_WINDOW(window_));
  else
    reveal(true);
  return {};
}

Result<void> GtkWin::set_position(PhysicalPosition p) {
  double s = scale();
  gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(p.x / s)), static_cast<int>(std::lround(p.y / s)));
  return {};
}

Result<PhysicalPosition> GtkWin::outer_position() {
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  int s = static_cast<int>(scale());
  return PhysicalPosition{x * s, y * s};
}

Result<PhysicalSize> GtkWin::outer_size() {
  auto [w, h] = logical_outer_size();
  int s = static_cast<int>(scale());
  return PhysicalSize{static_cast<std::uint32_t>(w * s), static_cast<std::uint32_t>(h * s)};
}

Result<std::optional<Monitor>> GtkWin::current_monitor() {
  GdkMonitor* m = monitor();
  if (m == nullptr) return std::optional<Monitor>{};
  return std::optional<Monitor>{to_monitor(m, monitor_index(gdk_display_get_default(), m))};
}

std::pair<int, int> GtkWin::logical_outer_size() const {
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

GdkMonitor* GtkWin::monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (GdkWindow* gdk = gtk_widget_get_window(window_); gdk != nullptr)
    return gdk_display_get_monitor_at_window(display, gdk);
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return gdk_display_get_monitor_at_point(display, x + w / 2, y + h / 2);
}

Result<void> GtkBackend::create_window(const WindowConfig& config) {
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

GtkWin* GtkBackend::find(std::string_view label) {
  for (auto& w : windows_)
    if (w->alive_ && w->config_.label == label) return w.get();
  return nullptr;
}

Result<std::optional<Monitor>> GtkBackend::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::optional<Monitor>{};
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (m == nullptr && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (m == nullptr) return std::optional<Monitor>{};
  return std::optional<Monitor>{to_monitor(m, monitor_index(display, m))};
}

}  // namespace webview::gtk
