#pragma once
// NSWindow and NSPanel over a WindowHost. Level, style mask and collection behaviour take
// effect on the host: a level above 0 keeps the window above, the non-activating bit (or
// _setPreventsActivation:) stops it from taking the focus, all-spaces puts it on every
// desktop and full-screen auxiliary keeps it out of the taskbar and pager. Sending
// setStyleMask: to a window whose host is gone raises NSInternalInconsistencyException.
#include <memory>

#include "appkit/types.hpp"
#include "appkit/window_host.hpp"

namespace appkit {

objc::Class NSWindow_class();
objc::Class NSPanel_class();  // adds no instance variables to NSWindow

// A new window (one reference) bound to host, with a content view that fills the client
// area and holds one subview, the view of the page.
Id NSWindow_newWithHost(std::shared_ptr<WindowHost> host, InitialWindowState initial);
// The toolkit reports the pointer: positions in points from the client area's top left.
void NSWindow_pointerEvent(Id window, PointerKind kind, double x, double y, double timestamp);
// The toolkit window changed its size: the content view follows.
void NSWindow_hostResized(Id window);

Id NSWindow_contentView(Id window);
NSInteger NSWindow_level(Id window);
void NSWindow_setLevel(Id window, NSInteger level);
NSUInteger NSWindow_styleMask(Id window);
void NSWindow_setStyleMask(Id window, NSUInteger mask);
NSUInteger NSWindow_collectionBehavior(Id window);
void NSWindow_setCollectionBehavior(Id window, NSUInteger behavior);
Id NSWindow_delegate(Id window);  // not retained by the window
void NSWindow_setDelegate(Id window, Id delegate);
bool NSWindow_canBecomeKeyWindow(Id window);
bool NSWindow_isFloatingPanel(Id window);
void NSPanel_setFloatingPanel(Id panel, bool floating);
bool NSWindow_preventsActivation(Id window);

}  // namespace appkit
