// The signals of the GTK backend's windows and their pages: a page's messages, its loads,
// and the window events (close request, destroy, focus, move and resize), and the first
// clicks that only activate a window.
#include <gdk/gdkx.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "gtk/gtk_backend.hpp"
#include "process/stat_file.hpp"

namespace webview::gtk {
namespace {

// Milliseconds since this process started; 0 when its stat cannot be read.
double ms_since_process_start() {
  auto age = process::time_since_own_start();
  return age ? std::chrono::duration<double, std::milli>(*age).count() : 0;
}

}  // namespace

void GtkBackend::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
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

void GtkBackend::on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<GtkWin*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: the listeners of the old one are gone with it.
    w->page_loaded_ = false;
    if (auto core = w->backend_.core()) drop_page_listeners(*core, w->config_.label);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    w->page_loaded_ = true;
    if (w->backend_.trace_loads_) {
      std::fprintf(stderr, "webview: loaded %s %.1f\n", w->config_.label.c_str(), ms_since_process_start());
      std::fflush(stderr);
    }
  }
}

gboolean GtkBackend::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<GtkWin*>(data);
  auto core = w->backend_.core();
  if (!core) return FALSE;
  bool prevented = deliver_window_event(*core, w->config_.label, WindowEventKind::CloseRequested);
  return prevented ? TRUE : FALSE;
}

void GtkBackend::on_destroy(GtkWidget*, gpointer data) {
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
gboolean GtkBackend::on_view_button(GtkWidget*, GdkEventButton* e, gpointer data) {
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

gboolean GtkBackend::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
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

gboolean GtkBackend::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<GtkWin*>(data);
  w->focus_requested_ = false;
  w->focused_by_click_at_ = 0;
  if (auto core = w->backend_.core()) deliver_window_event(*core, w->config_.label, WindowEventKind::Unfocused);
  return FALSE;
}

gboolean GtkBackend::on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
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

}  // namespace webview::gtk
