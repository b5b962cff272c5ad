#include "gtk/ns_window.hpp"

#include "appkit/NSObject.hpp"
#include "appkit/NSWindow.hpp"

namespace webview::gtk {

class GtkWindowHost final : public appkit::WindowHost {
 public:
  GtkWindowHost(GtkWidget* window, const WindowConfig& config)
      : window_(window), focusable_(config.focusable), focus_on_map_(config.focus && config.focusable),
        skip_taskbar_(config.skip_taskbar) {}

  [[nodiscard]] bool alive() const override { return window_ != nullptr; }
  [[nodiscard]] appkit::NSSize content_size() const override {
    int w = 0, h = 0;
    if (window_ != nullptr) gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return {static_cast<double>(w), static_cast<double>(h)};
  }
  [[nodiscard]] bool is_key() const override {
    return window_ != nullptr && gtk_window_has_toplevel_focus(GTK_WINDOW(window_)) != FALSE;
  }
  void set_keep_above(bool above) override {
    above_ = above;
    gtk_window_set_keep_above(GTK_WINDOW(window_), above);
  }
  void set_on_all_desktops(bool all) override {
    all_desktops_ = all;
    if (all) gtk_window_stick(GTK_WINDOW(window_)); else gtk_window_unstick(GTK_WINDOW(window_));
  }
  // A window manager forgets the desktop and the state of a window that is withdrawn
  // (openbox drops "on every desktop" at the unmap, and the next map does not bring it
  // back): each map asks for them again.
  void restore_hints() {
    if (window_ == nullptr) return;
    if (above_) gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
    if (all_desktops_) gtk_window_stick(GTK_WINDOW(window_));
  }
  // The configured hints stay: the AppKit settings only add to them. A window beside
  // full-screen ones is also unmanaged (override-redirect): window managers stack a
  // focused full-screen window over every managed one, "above" included (openbox's
  // full-screen layer, kwin's active layer), and leave unmanaged windows over it (mutter's
  // override-redirect layer). Unmanaged, it is never focused, stays where it is put and
  // is on every desktop. It takes effect at the window's next map.
  void set_auxiliary(bool auxiliary) override {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), auxiliary || skip_taskbar_);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), auxiliary || skip_taskbar_);
    if (GdkWindow* gdk = gtk_widget_get_window(window_); gdk != nullptr)
      gdk_window_set_override_redirect(gdk, auxiliary);
  }
  // Without the input hint (and without WM_TAKE_FOCUS answers) the window manager gives
  // the window no focus, neither when it is mapped nor when it is clicked.
  void set_takes_focus(bool takes) override {
    gtk_window_set_accept_focus(GTK_WINDOW(window_), takes && focusable_);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), takes && focus_on_map_);
  }
  void gone() { window_ = nullptr; }

 private:
  GtkWidget* window_;
  bool focusable_, focus_on_map_, skip_taskbar_;
  bool above_ = false, all_desktops_ = false;
};

class NsWindowBinding {
 public:
  NsWindowBinding(GtkWidget* window, GtkWidget* view, const WindowConfig& config)
      : host_(std::make_shared<GtkWindowHost>(window, config)), window_(window), view_(view) {
    appkit::InitialWindowState initial;
    if (config.decorations)
      initial.style_mask = appkit::NSWindowStyleMaskTitled | (config.closable ? appkit::NSWindowStyleMaskClosable : 0) |
                           (config.minimizable ? appkit::NSWindowStyleMaskMiniaturizable : 0) |
                           (config.resizable ? appkit::NSWindowStyleMaskResizable : 0);
    initial.level = config.always_on_top ? appkit::NSFloatingWindowLevel : appkit::NSNormalWindowLevel;
    ns_ = appkit::NSWindow_newWithHost(host_, initial);
    gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    // Connected before the view's own handlers run, and returning FALSE, so that the page
    // still gets every event.
    g_signal_connect(view, "enter-notify-event", G_CALLBACK(&NsWindowBinding::on_crossing), this);
    g_signal_connect(view, "leave-notify-event", G_CALLBACK(&NsWindowBinding::on_crossing), this);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(&NsWindowBinding::on_motion), this);
    g_signal_connect(view, "size-allocate", G_CALLBACK(&NsWindowBinding::on_size), this);
    g_signal_connect(window, "map-event", G_CALLBACK(&NsWindowBinding::on_map), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&NsWindowBinding::on_destroy), this);
  }
  ~NsWindowBinding() {
    disconnect();
    appkit::NSObject_release(ns_);
  }
  NsWindowBinding(const NsWindowBinding&) = delete;
  NsWindowBinding& operator=(const NsWindowBinding&) = delete;

  [[nodiscard]] void* ns() const { return ns_; }

 private:
  void disconnect() {
    if (window_ == nullptr) return;
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    window_ = nullptr;
    view_ = nullptr;
    host_->gone();
  }

  static double seconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

  static gboolean on_crossing(GtkWidget*, GdkEventCrossing* e, gpointer data) {
    // Crossings into a child window, and the toolkit's own grab bookkeeping, are no
    // movement of the pointer into or out of the page.
    if (e->detail == GDK_NOTIFY_INFERIOR || e->mode == GDK_CROSSING_GTK_GRAB ||
        e->mode == GDK_CROSSING_GTK_UNGRAB || e->mode == GDK_CROSSING_STATE_CHANGED)
      return FALSE;
    auto* self = static_cast<NsWindowBinding*>(data);
    appkit::NSWindow_pointerEvent(self->ns_,
                                  e->type == GDK_ENTER_NOTIFY ? appkit::PointerKind::Enter : appkit::PointerKind::Leave,
                                  e->x, e->y, seconds());
    return FALSE;
  }

  static gboolean on_motion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    auto* self = static_cast<NsWindowBinding*>(data);
    appkit::NSWindow_pointerEvent(self->ns_, appkit::PointerKind::Motion, e->x, e->y, seconds());
    return FALSE;
  }

  static void on_size(GtkWidget*, GdkRectangle*, gpointer data) {
    appkit::NSWindow_hostResized(static_cast<NsWindowBinding*>(data)->ns_);
  }

  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<NsWindowBinding*>(data)->host_->restore_hints();
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) { static_cast<NsWindowBinding*>(data)->disconnect(); }

  std::shared_ptr<GtkWindowHost> host_;
  GtkWidget* window_;
  GtkWidget* view_;
  objc::Id ns_ = nullptr;
};

Result<void*> ns_window_for(GtkWidget* window, GtkWidget* view, const WindowConfig& config,
                            std::shared_ptr<NsWindowBinding>& binding) {
  if (!binding) binding = std::make_shared<NsWindowBinding>(window, view, config);
  return binding->ns();
}

}  // namespace webview::gtk
