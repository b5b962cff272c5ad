// NSWindow and NSPanel over a WindowHost, and the dispatch of the host's pointer reports
// to the tracking areas of the window's views.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "appkit/NSEvent.hpp"
#include "appkit/NSException.hpp"
#include "appkit/NSObject.hpp"
#include "appkit/NSTrackingArea.hpp"
#include "appkit/NSView.hpp"
#include "appkit/NSWindow.hpp"
#include "appkit/subclass.hpp"
#include "record.hpp"
#include "view_internal.hpp"

namespace appkit {
namespace {

using objc::Id;
using objc::Sel;

// Per-window state, allocated in NSWindow_newWithHost, reached through the "record" instance
// variable and deleted in dealloc. The setters store each value here even when no live host can
// take it, so the getters answer what was last set.
struct WindowRecord {
  std::shared_ptr<WindowHost> host;
  Id content_view = nullptr;  // retained
  Id delegate = nullptr;      // not retained, as in AppKit
  // Replaced by the initial level when NSWindow_newWithHost builds the window.
  NSInteger level = NSNormalWindowLevel;
  NSUInteger style_mask = 0;
  NSUInteger collection_behavior = 0;
  // Set only by the panel's setFloatingPanel: and answered by isFloatingPanel.
  bool floating = false;
  bool prevents_activation = false;
  // Where the host last reported the pointer inside the window, while it is inside.
  std::optional<std::pair<double, double>> pointer;
};

// Listed among NSWindow's instance variables, so NSPanel objects carry it too.
Ivar<WindowRecord*> window_record_ivar{"record"};

// Null on an object that did not come from NSWindow_newWithHost; of the functions here, only
// NSWindow_hostResized and NSWindow_pointerEvent test for that.
WindowRecord* window_record(Id self) { return window_record_ivar.of(self); }

// The window takes focus only while its style mask lacks NSWindowStyleMaskNonactivatingPanel and
// activation is not prevented, so either one alone turns focus off. With no live host the flags
// stay stored but nothing is pushed.
void apply_focus(WindowRecord& r) {
  bool takes = (r.style_mask & NSWindowStyleMaskNonactivatingPanel) == 0 && !r.prevents_activation;
  if (r.host && r.host->alive()) r.host->set_takes_focus(takes);
}

// The content view's link back to the window is cleared before the window's reference to it is
// dropped, so a view kept alive elsewhere does not point at a freed window. The superclass dealloc
// runs last, after the record is gone.
void window_dealloc(Id self, Sel) {
  if (auto* r = window_record(self)) {
    if (r->content_view != nullptr) detail::set_view_window(r->content_view, nullptr);
    NSObject_release(r->content_view);
    delete r;
  }
  objc::send_super(self, NSObject_class(), objc::sel<"dealloc">());
}

Id window_content_view(Id self, Sel) { return window_record(self)->content_view; }
NSInteger window_level(Id self, Sel) { return window_record(self)->level; }
// The host keeps the window above others exactly when the level exceeds the normal level: 4 turns
// that on and 0 turns it off. The level is stored even without a live host.
void window_set_level(Id self, Sel, NSInteger level) {
  auto* r = window_record(self);
  r->level = level;
  if (r->host && r->host->alive()) r->host->set_keep_above(level > NSNormalWindowLevel);
}
NSUInteger window_style_mask(Id self, Sel) { return window_record(self)->style_mask; }
// Unlike the other setters, this raises NSInternalInconsistencyException when the host is missing
// or dead. It raises before storing, so the stored mask stays as it was.
void window_set_style_mask(Id self, Sel, NSUInteger mask) {
  auto* r = window_record(self);
  if (!r->host || !r->host->alive())
    NSException_raise(NSInternalInconsistencyException, "the window's toolkit window is gone");
  r->style_mask = mask;
  apply_focus(*r);
}
NSUInteger window_collection(Id self, Sel) { return window_record(self)->collection_behavior; }
// The behaviour is stored first, and then two of its bits become the host's all-desktops and
// auxiliary flags. The other bits are only stored.
void window_set_collection(Id self, Sel, NSUInteger behavior) {
  auto* r = window_record(self);
  r->collection_behavior = behavior;
  if (!r->host || !r->host->alive()) return;
  r->host->set_on_all_desktops((behavior & NSWindowCollectionBehaviorCanJoinAllSpaces) != 0);
  r->host->set_auxiliary((behavior & NSWindowCollectionBehaviorFullScreenAuxiliary) != 0);
}
Id window_delegate(Id self, Sel) { return window_record(self)->delegate; }
void window_set_delegate(Id self, Sel, Id delegate) { window_record(self)->delegate = delegate; }
// Answers yes for every window, whatever its style mask.
objc::Bool window_can_become_key(Id, Sel) { return objc::Yes; }
objc::Bool window_is_floating(Id self, Sel) { return window_record(self)->floating ? objc::Yes : objc::No; }
// Any value other than objc::No counts as yes.
void window_prevents_activation(Id self, Sel, objc::Bool prevents) {
  auto* r = window_record(self);
  r->prevents_activation = prevents != objc::No;
  apply_focus(*r);
}
objc::Bool window_get_prevents_activation(Id self, Sel) {
  return window_record(self)->prevents_activation ? objc::Yes : objc::No;
}
// The end of the responder chain: nobody else hears the event.
void window_ignore_event(Id, Sel, Id) {}

// A floating panel floats at NSFloatingWindowLevel, an ordinary one at the normal level.
void panel_set_floating(Id self, Sel, objc::Bool floating) {
  auto* r = window_record(self);
  r->floating = floating != objc::No;
  // Calls window_set_level directly rather than sending setLevel:, so the stored level and the
  // host's keep-above flag change as they do for setLevel:, but an override of setLevel: is not
  // consulted.
  window_set_level(self, nullptr, r->floating ? NSFloatingWindowLevel : NSNormalWindowLevel);
}

// With no host, only areas marked NSTrackingActiveAlways report. Every other area reports only
// while the host says the window is key.
bool active(NSUInteger options, const WindowRecord& r) {
  if ((options & NSTrackingActiveAlways) != 0) return true;
  // Ours has no application-wide activation: the window's own focus stands for both.
  return r.host && r.host->is_key();
}

// Whether p lies in rect, the way AppKit hit-tests the pointer: the edge at the larger y
// belongs to a view that is not flipped (its top edge), the edge at the smaller y to a
// flipped one, so that both rows of pixels at a view's top and bottom edges are inside.
bool mouse_in_rect(NSPoint p, NSRect rect, bool flipped) {
  // Columns are half-open: with origin 0 and width 100, x = 0 and 99.5 are inside and 100 is not.
  if (p.x < rect.origin.x || p.x >= rect.origin.x + rect.size.width) return false;
  double low = rect.origin.y, high = rect.origin.y + rect.size.height;
  // For an unflipped view spanning y 0 to 50, toolkit rows 0 and 49 arrive as y 50 and 1, both in
  // (0, 50]. Rows 50 and -1 arrive as 0 and 51, both outside.
  return flipped ? p.y >= low && p.y < high : p.y > low && p.y <= high;
}

// Walks depth first, taking each view's own areas before its subviews'. Each area is paired with
// its view so the point can later be converted into that view's coordinates.
void collect_areas(Id view, std::vector<std::pair<Id, Id>>& out) {
  auto* v = detail::view_record_of(view);
  for (Id area : v->areas) out.emplace_back(view, area);
  for (Id sub : v->subviews) collect_areas(sub, out);
}

// The event is made here and released after the owner returns. Its location is the window point,
// not the view's. Any type other than entered or exited goes to mouseMoved:.
void send_to_owner(Id owner, NSUInteger type, NSPoint location, Id area, double timestamp) {
  Id event = NSEvent_mouse(type, location, area, timestamp);
  switch (type) {
    case NSEventTypeMouseEntered: objc::send(owner, objc::sel<"mouseEntered:">(), event); break;
    case NSEventTypeMouseExited: objc::send(owner, objc::sel<"mouseExited:">(), event); break;
    default: objc::send(owner, objc::sel<"mouseMoved:">(), event); break;
  }
  NSObject_release(event);
}

}  // namespace

// Registered once, on the first call. The four mouse selectors map to the handler that drops the
// event.
objc::Class NSWindow_class() {
  static const objc::Class cls = detail::register_class({
      .super = NSObject_class(),
      .name = "NSWindow",
      .methods = {method<"dealloc">(window_dealloc),
                  method<"contentView">(window_content_view),
                  method<"level">(window_level),
                  method<"setLevel:">(window_set_level),
                  method<"styleMask">(window_style_mask),
                  method<"setStyleMask:">(window_set_style_mask),
                  method<"collectionBehavior">(window_collection),
                  method<"setCollectionBehavior:">(window_set_collection),
                  method<"delegate">(window_delegate),
                  method<"setDelegate:">(window_set_delegate),
                  method<"canBecomeKeyWindow">(window_can_become_key),
                  method<"isFloatingPanel">(window_is_floating),
                  method<"_setPreventsActivation:">(window_prevents_activation),
                  method<"_preventsActivation">(window_get_prevents_activation),
                  method<"mouseEntered:">(window_ignore_event),
                  method<"mouseExited:">(window_ignore_event),
                  method<"mouseMoved:">(window_ignore_event),
                  method<"cursorUpdate:">(window_ignore_event)},
      .ivars = {window_record_ivar},
  });
  return cls;
}

// Registers NSWindow first through .super, adds only setFloatingPanel:, and keeps NSWindow's
// record variable.
objc::Class NSPanel_class() {
  static const objc::Class cls = detail::register_class({
      .super = NSWindow_class(),
      .name = "NSPanel",
      .methods = {method<"setFloatingPanel:">(panel_set_floating)},
  });
  return cls;
}

// The caller owns the one reference to the returned window. A null host gives a zero-sized content
// view; later setters then skip the host, except setStyleMask:, which raises.
Id NSWindow_newWithHost(std::shared_ptr<WindowHost> host, InitialWindowState initial) {
  Id window = NSObject_init(NSObject_alloc(NSWindow_class()));
  auto* r = new WindowRecord;
  // Read before the move on the next line, which leaves host empty.
  NSSize size = host ? host->content_size() : NSSize{};
  r->host = std::move(host);
  r->level = initial.level;
  r->style_mask = initial.style_mask;
  r->collection_behavior = initial.collection_behavior;
  window_record_ivar.of(window) = r;
  // The reference from init belongs to the record and is dropped in dealloc.
  r->content_view = NSView_initWithFrame(NSObject_alloc(NSView_class()), NSRect{{0, 0}, size});
  detail::set_view_window(r->content_view, window);
  // The page's view fills the content view.
  Id page = NSView_initWithFrame(NSObject_alloc(NSView_class()), NSRect{{0, 0}, size});
  NSView_addSubview(r->content_view, page);
  // Only the local reference is dropped here; the page view stays reachable as the content view's
  // first subview.
  NSObject_release(page);
  return window;
}

// Copies the host's current content size onto the content view, and its subviews follow by their
// autoresizing masks. It does not check whether the host is alive.
void NSWindow_hostResized(Id window) {
  auto* r = window_record(window);
  if (r == nullptr || !r->host || r->content_view == nullptr) return;
  NSView_setFrameSize(r->content_view, r->host->content_size());
}

// x and y are the toolkit's, counted from the top-left. Each report updates every tracking area's
// inside flag and sends its owner entered, exited or moved events according to the area's options.
void NSWindow_pointerEvent(Id window, PointerKind kind, double x, double y, double timestamp) {
  auto* r = window_record(window);
  if (r == nullptr || r->content_view == nullptr) return;
  // A motion report at the point the pointer was last seen (the toolkit reports the
  // entry point again as a motion) is no move.
  if (kind == PointerKind::Motion && r->pointer == std::pair{x, y}) return;
  // A leave forgets the point, so the next report at that same point counts as a change.
  if (kind == PointerKind::Leave) r->pointer.reset(); else r->pointer = std::pair{x, y};
  // Window coordinates count up from the bottom edge: the toolkit's row 0 (the top row
  // of pixels) is y = height.
  double height = NSView_frame(r->content_view).size.height;
  // For a height of 50, toolkit y 10 becomes window y 40.
  NSPoint in_window{x, height - y};
  std::vector<std::pair<Id, Id>> areas;
  // The snapshot is taken before any owner runs, so areas or views that an owner adds or removes
  // do not change this pass.
  collect_areas(r->content_view, areas);
  // The areas and their views stay alive while their owners run.
  for (auto& [view, area] : areas) {
    // A view with several areas is retained once per area; the final loop releases the same
    // number.
    NSObject_retain(view);
    NSObject_retain(area);
  }
  for (auto& [view, area] : areas) {
    auto* a = detail::area_record_of(area);
    // With NSTrackingInVisibleRect the area follows the view's current bounds and its own rect is
    // ignored. Otherwise the stored rect, in the view's coordinates, is used.
    NSRect rect = (a->options & NSTrackingInVisibleRect) != 0 ? NSView_bounds(view) : a->rect;
    NSPoint p = NSView_convertPointFromView(view, in_window, nullptr);
    // A leave puts every area outside, so each area that was inside gets its exit.
    bool inside = kind != PointerKind::Leave && mouse_in_rect(p, rect, NSView_isFlipped(view));
    // The inside flag below changes whether or not the area reports. An area entered while the
    // window was not key therefore sends no entry when the window becomes key; it reports only at
    // its next crossing.
    bool reports = active(a->options, *r);
    // Only a crossing reports entered or exited, and a motion that crosses an edge reports no move
    // in the same pass.
    if (inside && !a->inside) {
      a->inside = true;
      if (reports && (a->options & NSTrackingMouseEnteredAndExited) != 0)
        send_to_owner(a->owner, NSEventTypeMouseEntered, in_window, area, timestamp);
    } else if (!inside && a->inside) {
      a->inside = false;
      if (reports && (a->options & NSTrackingMouseEnteredAndExited) != 0)
        send_to_owner(a->owner, NSEventTypeMouseExited, in_window, area, timestamp);
    } else if (inside && kind == PointerKind::Motion && reports && (a->options & NSTrackingMouseMoved) != 0) {
      // A move goes only to an area that was already inside and stays inside, on a motion report.
      // The event names no area.
      send_to_owner(a->owner, NSEventTypeMouseMoved, in_window, nullptr, timestamp);
    }
  }
  // Released only after every owner has run.
  for (auto& [view, area] : areas) {
    NSObject_release(area);
    NSObject_release(view);
  }
}

// These wrappers send messages rather than calling the functions above, so a subclass's overrides
// are used.
Id NSWindow_contentView(Id window) { return objc::send<Id>(window, objc::sel<"contentView">()); }
NSInteger NSWindow_level(Id window) { return objc::send<NSInteger>(window, objc::sel<"level">()); }
void NSWindow_setLevel(Id window, NSInteger level) { objc::send(window, objc::sel<"setLevel:">(), level); }
NSUInteger NSWindow_styleMask(Id window) { return objc::send<NSUInteger>(window, objc::sel<"styleMask">()); }
void NSWindow_setStyleMask(Id window, NSUInteger mask) { objc::send(window, objc::sel<"setStyleMask:">(), mask); }
NSUInteger NSWindow_collectionBehavior(Id window) {
  return objc::send<NSUInteger>(window, objc::sel<"collectionBehavior">());
}
void NSWindow_setCollectionBehavior(Id window, NSUInteger behavior) {
  objc::send(window, objc::sel<"setCollectionBehavior:">(), behavior);
}
Id NSWindow_delegate(Id window) { return objc::send<Id>(window, objc::sel<"delegate">()); }
void NSWindow_setDelegate(Id window, Id delegate) { objc::send(window, objc::sel<"setDelegate:">(), delegate); }
// The runtime's Bool becomes bool by comparison with objc::No.
bool NSWindow_canBecomeKeyWindow(Id window) {
  return objc::send<objc::Bool>(window, objc::sel<"canBecomeKeyWindow">()) != objc::No;
}
bool NSWindow_isFloatingPanel(Id window) {
  return objc::send<objc::Bool>(window, objc::sel<"isFloatingPanel">()) != objc::No;
}
void NSPanel_setFloatingPanel(Id panel, bool floating) {
  objc::send(panel, objc::sel<"setFloatingPanel:">(), floating ? objc::Yes : objc::No);
}
bool NSWindow_preventsActivation(Id window) {
  return objc::send<objc::Bool>(window, objc::sel<"_preventsActivation">()) != objc::No;
}

}  // namespace appkit
