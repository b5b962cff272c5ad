#pragma once
// Tells a window's page where the pointer is over it, also while the application is not
// active: a tracking area on the window's content view reports to a PointerOwner, which
// sends "pointer-moved" [x, y] (page points, origin at the top left) and "pointer-left"
// null to the webview window of the tracked window's label, and to no other.
//
// Everything here runs on the main thread.
#include <functional>
#include <string>

#include "appkit/types.hpp"
#include "objc_bridge/runtime.hpp"
#include "webview/webview.hpp"

namespace app_pointer_tracker {

inline constexpr const char* kComponentVersion = "0.1.1";
inline constexpr const char* kPointerOwnerClassName = "app_pointer_tracker::macos_pointer_tracker::PointerOwner0.1.1";
inline constexpr unsigned long kTrackingOptions = appkit::NSTrackingMouseEnteredAndExited | appkit::NSTrackingMouseMoved |
                                                  appkit::NSTrackingActiveAlways | appkit::NSTrackingInVisibleRect;
static_assert(kTrackingOptions == 0x283);

// The record of a PointerOwner, kept in its instance variable "ivars".
struct PointerOwnerRecord {
  objc::Id view = nullptr;                      // strong: the tracked content view
  std::function<void(double, double)> on_move;  // emit_pointer_moved for the window
  std::function<void()> on_leave;               // emit_pointer_left for the window
};

// Installs a tracker on the window's content view. Does nothing off the main thread or
// without an NSWindow or content view. No guard: a second install sends every event twice.
void install_pointer_tracker(webview::WebviewWindow window);

// The registered PointerOwner class (registered on first use; a class of that name that
// exists already is taken as it is).
objc::Class pointer_owner_class();
// A new, initialised owner (one reference) that takes over the view's reference.
objc::Id PointerOwner_new(objc::Id view, std::function<void(double, double)> on_move,
                          std::function<void()> on_leave);

// The payload of "pointer-moved": [x,y] without spaces, each number in its shortest
// round-trip form (40.0 for forty), null when it is not finite.
std::string pointer_moved_payload(double x, double y);
void emit_pointer_moved(const webview::WebviewWindow& window, const std::string& label, double x, double y);
void emit_pointer_left(const webview::WebviewWindow& window, const std::string& label);

}  // namespace app_pointer_tracker
