/*
 * Converts the two webview windows into panel subclasses through the panel library, then gives
 * both the same level, non-activating style mask and collection behavior. The panel classes are
 * function-local statics, so each class is built on first use and lives as long as the process.
 * The card panel also gets a BladeDetailsPanelEvents delegate whose enter and exit handlers report
 * to the hover controller through point_blade_details. Its moved and cursor slots stay empty.
 */
#include "app_indicator/install.hpp"

#include <cstdio>
#include <cstdlib>

#include "app_indicator/hover.hpp"
#include "app_indicator/panel_events.hpp"
#include "appkit/NSObject.hpp"
#include "appkit/types.hpp"
#include "objc_bridge/runtime.hpp"
#include "panel/panel.hpp"

namespace app_indicator {
namespace {

// One above NSFloatingWindowLevel, below the modal panels.
constexpr long kPanelLevel = 4;
// Both panels appear on every desktop and beside full-screen windows.
constexpr unsigned long kCollectionBehavior =
    appkit::NSWindowCollectionBehaviorCanJoinAllSpaces | appkit::NSWindowCollectionBehaviorFullScreenAuxiliary;
// The card's tracking area reports entering and leaving in any application state, following the
// visible rectangle.
constexpr unsigned long kCardTrackingOptions =
    appkit::NSTrackingMouseEnteredAndExited | appkit::NSTrackingActiveAlways | appkit::NSTrackingInVisibleRect;

panel::PanelClass& indicator_panel_class() {
  // panels_test shows that a class name already taken in the runtime ends the process when the
  // indicator is installed.
  static panel::PanelClass cls({.name = "IndicatorPanel", .can_become_key_window = false, .is_floating_panel = true});
  return cls;
}

panel::PanelClass& blade_details_panel_class() {
  static panel::PanelClass cls({.name = "BladeDetailsPanel",
                                .can_become_key_window = false,
                                .is_floating_panel = true,
                                .tracking_options = kCardTrackingOptions});
  return cls;
}

void settle_panel(panel::Panel& p) {
  p.set_level(kPanelLevel);
  (void)p.add_style_mask(appkit::NSWindowStyleMaskNonactivatingPanel);  // a raised exception is dropped
  p.set_collection_behavior(kCollectionBehavior);
}

}  // namespace

void install_indicator_panel(const webview::WebviewWindow& window) {
  auto app = window.app_handle();
  // A window without an app handle is left untouched.
  if (!app) return;
  auto converted = panel::to_panel(*app, window, indicator_panel_class());
  if (!converted) return;
  settle_panel(**converted);
}

void install_blade_details_panel(const webview::AppHandle& app, const webview::WebviewWindow& window) {
  auto converted = panel::to_panel(app, window, blade_details_panel_class());
  if (!converted) return;
  // The check comes after the conversion. Off the main thread, the conversion's window query is
  // posted to the main thread, and only then does the process end.
  if (!objc::is_main_thread()) {
    std::fprintf(stderr, "Must be on main thread\n");
    std::fflush(stderr);
    std::abort();
  }
  objc::Id events = BladeDetailsPanelEvents_new();
  // Each handler ignores the event object and captures the app handle by copy, so it stays usable
  // for as long as the delegate holds it.
  BladeDetailsPanelEvents_set(events, PanelEventSlot::MouseEntered, [app](objc::Id) {
    webview::AppHandle handle = app;
    point_blade_details(handle, true);
  });
  BladeDetailsPanelEvents_set(events, PanelEventSlot::MouseExited, [app](objc::Id) {
    webview::AppHandle handle = app;
    point_blade_details(handle, false);
  });
  panel::Panel& p = **converted;
  // The delegate is set before our reference is released. panels_test shows the panel keeps it,
  // with a retain count of 1 afterwards.
  p.set_delegate(events);
  settle_panel(p);
  // This drops the reference from BladeDetailsPanelEvents_new, leaving the panel's as the only
  // one.
  appkit::NSObject_release(events);
}

}  // namespace app_indicator
