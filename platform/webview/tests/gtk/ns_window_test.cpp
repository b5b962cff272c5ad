// The NSWindow of a GTK window: its AppKit settings become the toolkit window's hints, and
// the view's enter, motion and leave reach its tracking areas (runs under the Xvfb of the
// GTK backend tests).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "appkit/NSEvent.hpp"
#include "appkit/NSObject.hpp"
#include "appkit/NSTrackingArea.hpp"
#include "appkit/NSView.hpp"
#include "appkit/NSWindow.hpp"
#include "webview/webview.hpp"

namespace {

using objc::Id;
using objc::Sel;

// Each handler call on the recorder appends one "selector x,y" entry, in the order the tracking
// area delivers the events; the final check compares the whole list, so a missing or extra event
// fails it.
std::vector<std::string> seen;

// Makes and registers, once per process, an NSObject subclass that answers the three mouse
// selectors with one shared implementation; cls is registered inside the once block before it is
// returned.
objc::Class recorder() {
  static objc::Once once;
  static objc::Class cls;
  once([] {
    cls = objc::allocate_class_pair(appkit::NSObject_class(), "GtkNsWindowTestRecorder");
    // The unary plus turns the captureless lambda into a plain function pointer, so it can serve
    // as a method implementation; sel tells which of the three messages arrived, and the
    // coordinates are cut to int (45.0 gives "45").
    auto record = +[](Id, Sel sel, Id event) {
      appkit::NSPoint p = appkit::NSEvent_locationInWindow(event);
      seen.push_back(std::string(objc::selector_name(sel)) + " " + std::to_string(int(p.x)) + "," +
                     std::to_string(int(p.y)));
    };
    // "v@:@" is the type encoding: returns void and takes self, the selector and one object.
    for (Sel s : {objc::sel<"mouseEntered:">(), objc::sel<"mouseExited:">(), objc::sel<"mouseMoved:">()})
      objc::add_method(cls, s, objc::imp(record), "v@:@");
    objc::register_class_pair(cls);
  });
  return cls;
}

// Builds a crossing event on the view's GDK window and hands it straight to the widget, without
// the display server. The window gets an extra reference because gdk_event_free drops one, and the
// view must already be realized or gtk_widget_get_window has no window to give.
void send_crossing(GtkWidget* view, GdkEventType type, double x, double y, GdkNotifyType detail) {
  GdkEvent* e = gdk_event_new(type);
  e->crossing.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
  e->crossing.x = x;
  e->crossing.y = y;
  e->crossing.mode = GDK_CROSSING_NORMAL;
  e->crossing.detail = detail;
  gtk_widget_event(view, e);
  gdk_event_free(e);
}

void send_motion(GtkWidget* view, double x, double y) {
  GdkEvent* e = gdk_event_new(GDK_MOTION_NOTIFY);
  e->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
  e->motion.x = x;
  e->motion.y = y;
  // A motion event from gdk_event_new carries no device, so the default seat's pointer is attached
  // before delivery.
  gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(view, e);
  gdk_event_free(e);
}

TEST(GtkNsWindow, SettingsBecomeHintsAndThePointerReachesTrackingAreas) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "Xvfb did not start: there is no display";
  webview::Context ctx;
  ctx.config.product_name = "Test";
  ctx.config.identifier = "dev.bladecage.nswindowtest";
  webview::WindowConfig w;
  w.label = "panel";
  w.url = "windows/panel.html";
  w.title = "Panel";
  w.width = 100;
  w.height = 60;
  w.decorations = false;
  ctx.config.windows = {w};
  struct Result {
    // Each field starts at the opposite of what the test expects, so a run that exits before
    // recording a value fails that value's check instead of passing by default.
    bool accept_before = false, accept_after = true, focus_on_map = true, skip_taskbar = false, skip_pager = false;
    double width = 0, height = 0;
    std::string error;
  } r;
  webview::Builder builder;
  auto app = builder.build(std::move(ctx));
  ASSERT_TRUE(app.has_value()) << app.error().message;
  // Everything runs once the app is Ready; values go into r and are checked after run returns,
  // next to the exit code.
  int code = app->run([&](const webview::AppHandle& h, const webview::RunEvent& e) {
    if (e.kind != webview::RunEventKind::Ready) return;
    auto window = *h.get_webview_window("panel");
    auto* gtk = GTK_WINDOW(window.native_window());
    auto ns = window.ns_window();
    // The error message travels in r to the exit-code check, which prints it.
    if (!ns) {
      r.error = ns.error().message;
      h.exit(1);
      return;
    }
    Id nsw = static_cast<Id>(*ns);
    EXPECT_EQ(window.ns_window().value(), *ns);  // one NSWindow per window
    // Read before any AppKit setting, so that the checks show the change these settings caused.
    r.accept_before = gtk_window_get_accept_focus(gtk) != FALSE;
    appkit::NSWindow_setLevel(nsw, 4);
    appkit::NSWindow_setStyleMask(nsw, appkit::NSWindow_styleMask(nsw) | appkit::NSWindowStyleMaskNonactivatingPanel);
    appkit::NSWindow_setCollectionBehavior(nsw, 0x101);
    r.accept_after = gtk_window_get_accept_focus(gtk) != FALSE;
    r.focus_on_map = gtk_window_get_focus_on_map(gtk) != FALSE;
    r.skip_taskbar = gtk_window_get_skip_taskbar_hint(gtk) != FALSE;
    r.skip_pager = gtk_window_get_skip_pager_hint(gtk) != FALSE;
    // The content view's bounds should match the configured 100 by 60 size; the tracking area
    // below covers all of them.
    Id content = appkit::NSWindow_contentView(nsw);
    appkit::NSRect bounds = appkit::NSView_bounds(content);
    r.width = bounds.size.width;
    r.height = bounds.size.height;
    Id owner = appkit::NSObject_init(appkit::NSObject_alloc(recorder()));
    Id area = appkit::NSTrackingArea_initWithRect(appkit::NSObject_alloc(appkit::NSTrackingArea_class()), bounds,
                                                  0x283, owner, nullptr);
    appkit::NSView_addTrackingArea(content, area);
    // The area is released as soon as it is added, while owner stays alive until after the last
    // event.
    appkit::NSObject_release(area);
    gtk_widget_show(GTK_WIDGET(gtk));
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(gtk));
    // Realizing the child gives it the GDK window that the synthetic events are aimed at.
    gtk_widget_realize(view);
    // With a view 60 high, the y of each event becomes 60 minus y: enter at (10,10) gives "10,50",
    // and the motion and final leave at y 15 give 45. The leave into a child adds nothing, so
    // three entries are expected.
    send_crossing(view, GDK_ENTER_NOTIFY, 10, 10, GDK_NOTIFY_ANCESTOR);
    send_motion(view, 20, 15);
    send_crossing(view, GDK_LEAVE_NOTIFY, 20, 15, GDK_NOTIFY_INFERIOR);  // into a child: no leave
    send_crossing(view, GDK_LEAVE_NOTIFY, 99, 15, GDK_NOTIFY_ANCESTOR);
    appkit::NSObject_release(owner);
    h.exit(0);
  });
  // A nonzero code carries r.error, set when ns_window failed.
  EXPECT_EQ(code, 0) << r.error;
  EXPECT_TRUE(r.accept_before);
  EXPECT_FALSE(r.accept_after);
  EXPECT_FALSE(r.focus_on_map);
  EXPECT_TRUE(r.skip_taskbar);
  EXPECT_TRUE(r.skip_pager);
  EXPECT_DOUBLE_EQ(r.width, 100);
  EXPECT_DOUBLE_EQ(r.height, 60);
  // Window coordinates count from the bottom edge.
  EXPECT_EQ(seen, (std::vector<std::string>{"mouseEntered: 10,50", "mouseMoved: 20,45", "mouseExited: 99,45"}));
}

}  // namespace
