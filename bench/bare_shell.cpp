// The floor of this design: five related WebKitGTK views in the program's five window
// sizes, with the program's web context, view settings and process set-up, showing
// trivial pages. The benchmarks run it beside the real program, so every figure comes with
// the floor it is measured against on the same busy machine at the same time.
//
// The process set-up is the program's own (its process_setup.cpp is built into this shell,
// which links nothing else of the program but the process library's stat reader): the
// optimising JavaScript tier is off in the web process and its baseline tier compiles later,
// GL stays out of this process, and malloc maps blocks of 128 KiB and more on their own at a
// fixed threshold.
//
//   bare_shell [--timers] [--poll]
//
// --timers: each visible page runs one empty one-second setInterval, the least a page
// that shows a ticking duration does.
// --poll: a thread of this process wakes once a second and does nothing else, the least a
// process that polls something once a second does.
//
// Like the program with WEBVIEW_TRACE_LOADS=1, it writes "webview: loaded <label> <ms>"
// to standard error when a page has loaded (milliseconds since the process started), and
// it ends on SIGTERM or SIGINT.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>

#include "gtk/process_setup.hpp"
#include "process/stat_file.hpp"

namespace {

struct Window {
  const char* label;
  const char* title;
  int width, height;
  bool visible, decorated, resizable, keep_above, skip_taskbar, focusable;
};

// The program's five windows; the indicator is shown by the program's setup, so it is
// shown here as well.
constexpr Window kWindows[] = {
    {"cage", "BladeCage", 1216, 264, true, true, true, false, false, true},
    {"tray", "Tray", 330, 314, false, false, false, true, true, true},
    {"indicator", "Indicator", 28, 120, true, false, false, true, true, true},
    {"blade-details", "Blade details", 172, 172, false, false, false, true, true, false},
    {"update", "Update BladeCage", 480, 420, false, true, false, false, false, true},
};

// As the program's load trace counts it.
double ms_since_process_start() {
  auto age = process::time_since_own_start();
  return age ? std::chrono::duration<double, std::milli>(*age).count() : 0;
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer label) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::fprintf(stderr, "webview: loaded %s %.1f\n", static_cast<const char*>(label), ms_since_process_start());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  bool timers = false;
  bool poll = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--timers") == 0) {
      timers = true;
    } else if (std::strcmp(argv[i], "--poll") == 0) {
      poll = true;
    } else {
      std::fprintf(stderr, "usage: %s [--timers] [--poll]\n", argv[0]);
      return 2;
    }
  }
  if (poll) {
    std::thread([] {
      while (true) {
        timespec second{1, 0};
        ::nanosleep(&second, nullptr);
      }
    }).detach();
  }
  webview::gtk::prefer_lean_web_process();
  webview::gtk::use_lean_heap();
  if (!webview::gtk::init_gtk_without_gl()) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto quit = +[](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);

  WebKitWebView* first = nullptr;
  for (const Window& w : kWindows) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gw = GTK_WINDOW(window);
    gtk_window_set_title(gw, w.title);
    gtk_window_set_default_size(gw, w.width, w.height);
    gtk_window_set_decorated(gw, w.decorated);
    gtk_window_set_resizable(gw, w.resizable);
    gtk_window_set_keep_above(gw, w.keep_above);
    gtk_window_set_skip_taskbar_hint(gw, w.skip_taskbar);
    gtk_window_set_skip_pager_hint(gw, w.skip_taskbar);
    gtk_window_set_accept_focus(gw, w.focusable);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    GtkWidget* view =
        first == nullptr
            ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                      "user-content-manager", content, nullptr))
            : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first, "settings", settings,
                                      "user-content-manager", content, nullptr));
    g_object_unref(content);
    if (first == nullptr) first = WEBKIT_WEB_VIEW(view);
    if (!w.resizable) gtk_widget_set_size_request(view, w.width, w.height);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), const_cast<char*>(w.label));

    std::string html = std::string("<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>") +
                       w.title + "</title></head><body><h1>" + w.title + "</h1>" +
                       (timers && w.visible ? "<script>setInterval(function () {}, 1000);</script>" : "") +
                       "</body></html>";
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), "about:blank");
    gtk_widget_realize(window);
    if (w.visible) gtk_widget_show(window);
  }

  g_main_loop_run(loop);
  return 0;
}
