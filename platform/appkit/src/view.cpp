// NSView and NSTrackingArea.
#include <algorithm>
#include <vector>

#include "appkit/NSArray.hpp"
#include "appkit/NSObject.hpp"
#include "appkit/NSTrackingArea.hpp"
#include "appkit/NSView.hpp"
#include "appkit/subclass.hpp"
#include "record.hpp"
#include "view_internal.hpp"

namespace appkit {
namespace {

using objc::Id;
using objc::Sel;

// ---- NSTrackingArea ------------------------------------------------------------------
Ivar<detail::AreaRecord*> area_record{"record"};

void area_dealloc(Id self, Sel) {
  if (auto* r = area_record.of(self)) {
    // Only user_info is released; the owner was never retained.
    NSObject_release(r->user_info);
    delete r;
  }
  objc::send_super(self, NSObject_class(), objc::sel<"dealloc">());
}

Id area_init(Id self, Sel, NSRect rect, NSUInteger options, Id owner, Id user_info) {
  constexpr NSUInteger kinds = NSTrackingMouseEnteredAndExited | NSTrackingMouseMoved | NSTrackingCursorUpdate;
  constexpr NSUInteger activity = NSTrackingActiveWhenFirstResponder | NSTrackingActiveInKeyWindow |
                                  NSTrackingActiveInActiveApp | NSTrackingActiveAlways;
  // Needs at least one event kind, one activity mode and an owner. Example: NSTrackingMouseMoved
  // alone has no activity bit, so the allocated instance is released and nil returned; a caller
  // must not release the area again.
  if ((options & kinds) == 0 || (options & activity) == 0 || owner == nullptr) {
    NSObject_release(self);
    return nullptr;
  }
  // NSObject's init runs before the record is attached, and a nil result stops here.
  self = objc::send_super<Id>(self, NSObject_class(), objc::sel<"init">());
  if (self == nullptr) return nullptr;
  // The owner is kept without a reference, so an owner that may go away must remove the area
  // first; user_info is retained.
  area_record.of(self) = new detail::AreaRecord{rect, options, owner, NSObject_retain(user_info)};
  return self;
}

NSRect area_rect(Id self, Sel) { return area_record.of(self)->rect; }
NSUInteger area_options(Id self, Sel) { return area_record.of(self)->options; }
Id area_owner(Id self, Sel) { return area_record.of(self)->owner; }
Id area_user_info(Id self, Sel) { return area_record.of(self)->user_info; }

// ---- NSView ------------------------------------------------------------------------------
Ivar<detail::ViewRecord*> view_record_ivar{"record"};

detail::ViewRecord* view_record(Id self) { return view_record_ivar.of(self); }

// Rebuilds both snapshot arrays after every change and releases the old ones, so an array that
// subviews or trackingAreas returned earlier is freed at the next change unless the caller
// retained it.
void refresh_arrays(detail::ViewRecord& r) {
  NSObject_release(r.subviews_array);
  r.subviews_array = NSArray_withObjects(r.subviews);
  NSObject_release(r.areas_array);
  r.areas_array = NSArray_withObjects(r.areas);
}

// Each subview's back pointer is cleared before its reference is given up, so a subview still
// retained elsewhere does not keep pointing at the freed view.
void view_dealloc(Id self, Sel) {
  if (auto* r = view_record(self)) {
    for (Id sub : r->subviews) {
      if (auto* s = view_record(sub)) s->superview = nullptr;
      NSObject_release(sub);
    }
    for (Id area : r->areas) NSObject_release(area);
    NSObject_release(r->subviews_array);
    NSObject_release(r->areas_array);
    delete r;
  }
  objc::send_super(self, NSObject_class(), objc::sel<"dealloc">());
}

Id view_init_with_frame(Id self, Sel, NSRect frame) {
  self = objc::send_super<Id>(self, NSObject_class(), objc::sel<"init">());
  if (self == nullptr) return nullptr;
  auto* r = new detail::ViewRecord;
  r->frame = frame;
  // Runs even with no children, so subviews and trackingAreas never answer nil.
  refresh_arrays(*r);
  view_record_ivar.of(self) = r;
  return self;
}

// Goes through the initWithFrame: message, so a subclass override of it is used too.
Id view_init(Id self, Sel) { return NSView_initWithFrame(self, NSRect{}); }
NSRect view_frame(Id self, Sel) { return view_record(self)->frame; }
// Bounds share the frame's size but always start at (0,0) in the view's own coordinates.
NSRect view_bounds(Id self, Sel) { return NSRect{{0, 0}, view_record(self)->frame.size}; }
objc::Bool view_is_flipped(Id, Sel) { return objc::No; }
Id view_subviews(Id self, Sel) { return view_record(self)->subviews_array; }
Id view_superview(Id self, Sel) { return view_record(self)->superview; }
Id view_window(Id self, Sel) {
  // Walks up the superviews until one has a window; only a content view carries it, so a view
  // outside any window's tree answers nil.
  for (Id v = self; v != nullptr; v = view_record(v)->superview)
    if (view_record(v)->window != nullptr) return view_record(v)->window;
  return nullptr;
}
NSUInteger view_mask(Id self, Sel) { return view_record(self)->autoresizing_mask; }
void view_set_mask(Id self, Sel, NSUInteger mask) { view_record(self)->autoresizing_mask = mask; }
Id view_tracking_areas(Id self, Sel) { return view_record(self)->areas_array; }

void view_add_subview(Id self, Sel, Id sub) {
  auto* r = view_record(self);
  // Nil and the view itself are ignored; the subview's back pointer is set to this view after it
  // is retained.
  if (sub == nullptr || sub == self) return;
  r->subviews.push_back(NSObject_retain(sub));
  view_record(sub)->superview = self;
  refresh_arrays(*r);
}

void view_add_tracking_area(Id self, Sel, Id area) {
  if (area == nullptr) return;
  auto* r = view_record(self);
  r->areas.push_back(NSObject_retain(area));
  refresh_arrays(*r);
}

// Only an area the view holds is removed. It is released after the arrays are rebuilt, so the area
// stays alive until the view has dropped every other use of it.
void view_remove_tracking_area(Id self, Sel, Id area) {
  auto* r = view_record(self);
  auto it = std::find(r->areas.begin(), r->areas.end(), area);
  if (it == r->areas.end()) return;
  r->areas.erase(it);
  refresh_arrays(*r);
  NSObject_release(area);
}

void view_set_frame_size(Id self, Sel, NSSize size) {
  auto* r = view_record(self);
  // The change in size, not the new size, is passed to subviews. Example: width 100 to 150 gives
  // dw = 50, so a width-sizable subview of width 80 becomes 130, while one without that bit keeps
  // 80; origins are never moved.
  double dw = size.width - r->frame.size.width, dh = size.height - r->frame.size.height;
  r->frame.size = size;
  for (Id sub : r->subviews) {
    NSUInteger mask = NSView_autoresizingMask(sub);
    NSSize s = NSView_frame(sub).size;
    if ((mask & NSViewWidthSizable) != 0) s.width += dw;
    if ((mask & NSViewHeightSizable) != 0) s.height += dh;
    // Sent as a message, so each subview resizes its own subviews in turn down the tree.
    NSView_setFrameSize(sub, s);
  }
}

// The point p of the superview's (or the window's) coordinates in view's own ones.
NSPoint from_parent(Id view, NSPoint p) {
  Id parent = NSView_superview(view);
  bool parent_flipped = parent != nullptr && NSView_isFlipped(parent);
  NSRect frame = NSView_frame(view);
  NSPoint q{p.x - frame.origin.x, p.y - frame.origin.y};
  // Flipping is needed only when the two sides disagree. Example: frame origin (10,20), height
  // 100, p = (15,30) gives q = (5,10), or y = 90 when flipped differs; NSView itself answers NO,
  // so only a subclass answering YES triggers it.
  if (NSView_isFlipped(view) != parent_flipped) q.y = frame.size.height - q.y;
  return q;
}

// The exact inverse of from_parent: unflip first, then add the origin back.
NSPoint to_parent(Id view, NSPoint q) {
  Id parent = NSView_superview(view);
  bool parent_flipped = parent != nullptr && NSView_isFlipped(parent);
  NSRect frame = NSView_frame(view);
  if (NSView_isFlipped(view) != parent_flipped) q.y = frame.size.height - q.y;
  return NSPoint{q.x + frame.origin.x, q.y + frame.origin.y};
}

// A nil from skips the first loop, so p is taken as already in the window's coordinates.
NSPoint view_convert_from(Id self, Sel, NSPoint p, Id from) {
  // From `from`'s coordinates up to the window's, then down to self's.
  for (Id v = from; v != nullptr; v = NSView_superview(v)) p = to_parent(v, p);
  std::vector<Id> chain;
  for (Id v = self; v != nullptr; v = NSView_superview(v)) chain.push_back(v);
  // The chain runs from self up to the topmost view and is applied in reverse, topmost first,
  // since each step needs coordinates of its parent.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = from_parent(*it, p);
  return p;
}

// The responder chain: a view hands the mouse messages on to its superview, the
// topmost view to its window.
void pass_on(Id self, Sel sel, Id event) {
  // The selector is passed through unchanged, so mouseEntered: arrives as mouseEntered:; the
  // window gets it only when the topmost view has its window set, otherwise the message is
  // dropped.
  Id next = NSView_superview(self);
  if (next == nullptr) next = view_record(self)->window;
  if (next != nullptr) objc::send(next, sel, event);
}

}  // namespace

namespace detail {
// Give the window's pointer dispatch direct access to the records, bypassing message sends.
ViewRecord* view_record_of(Id view) { return view_record(view); }
AreaRecord* area_record_of(Id area) { return area_record.of(area); }
void set_view_window(Id view, Id window) { view_record(view)->window = window; }
}  // namespace detail

objc::Class NSTrackingArea_class() {
  static const objc::Class cls = detail::register_class({
      .super = NSObject_class(),
      .name = "NSTrackingArea",
      .methods = {method<"dealloc">(area_dealloc), method<"initWithRect:options:owner:userInfo:">(area_init),
                  method<"rect">(area_rect), method<"options">(area_options), method<"owner">(area_owner),
                  method<"userInfo">(area_user_info)},
      .ivars = {area_record},
  });
  return cls;
}

// Receives an allocated, uninitialised area; on nil the area has already been released by
// area_init.
Id NSTrackingArea_initWithRect(Id area, NSRect rect, NSUInteger options, Id owner, Id user_info) {
  return objc::send<Id>(area, objc::sel<"initWithRect:options:owner:userInfo:">(), rect, options, owner, user_info);
}
NSRect NSTrackingArea_rect(Id area) { return objc::send<NSRect>(area, objc::sel<"rect">()); }
NSUInteger NSTrackingArea_options(Id area) { return objc::send<NSUInteger>(area, objc::sel<"options">()); }
Id NSTrackingArea_owner(Id area) { return objc::send<Id>(area, objc::sel<"owner">()); }
Id NSTrackingArea_userInfo(Id area) { return objc::send<Id>(area, objc::sel<"userInfo">()); }

objc::Class NSView_class() {
  // One method, pass_on, serves all four mouse selectors, using _cmd to forward the right one.
  static const objc::Class cls = detail::register_class({
      .super = NSObject_class(),
      .name = "NSView",
      .methods = {method<"dealloc">(view_dealloc),
                  method<"init">(view_init),
                  method<"initWithFrame:">(view_init_with_frame),
                  method<"frame">(view_frame),
                  method<"bounds">(view_bounds),
                  method<"setFrameSize:">(view_set_frame_size),
                  method<"isFlipped">(view_is_flipped),
                  method<"subviews">(view_subviews),
                  method<"addSubview:">(view_add_subview),
                  method<"superview">(view_superview),
                  method<"window">(view_window),
                  method<"autoresizingMask">(view_mask),
                  method<"setAutoresizingMask:">(view_set_mask),
                  method<"addTrackingArea:">(view_add_tracking_area),
                  method<"removeTrackingArea:">(view_remove_tracking_area),
                  method<"trackingAreas">(view_tracking_areas),
                  method<"convertPoint:fromView:">(view_convert_from),
                  method<"mouseEntered:">(pass_on),
                  method<"mouseExited:">(pass_on),
                  method<"mouseMoved:">(pass_on),
                  method<"cursorUpdate:">(pass_on)},
      .ivars = {view_record_ivar},
  });
  return cls;
}

Id NSView_initWithFrame(Id view, NSRect frame) { return objc::send<Id>(view, objc::sel<"initWithFrame:">(), frame); }
NSRect NSView_frame(Id view) { return objc::send<NSRect>(view, objc::sel<"frame">()); }
NSRect NSView_bounds(Id view) { return objc::send<NSRect>(view, objc::sel<"bounds">()); }
void NSView_setFrameSize(Id view, NSSize size) { objc::send(view, objc::sel<"setFrameSize:">(), size); }
bool NSView_isFlipped(Id view) { return objc::send<objc::Bool>(view, objc::sel<"isFlipped">()) != objc::No; }
Id NSView_subviews(Id view) { return objc::send<Id>(view, objc::sel<"subviews">()); }
void NSView_addSubview(Id view, Id subview) { objc::send(view, objc::sel<"addSubview:">(), subview); }
Id NSView_superview(Id view) { return objc::send<Id>(view, objc::sel<"superview">()); }
Id NSView_window(Id view) { return objc::send<Id>(view, objc::sel<"window">()); }
NSUInteger NSView_autoresizingMask(Id view) { return objc::send<NSUInteger>(view, objc::sel<"autoresizingMask">()); }
void NSView_setAutoresizingMask(Id view, NSUInteger mask) {
  objc::send(view, objc::sel<"setAutoresizingMask:">(), mask);
}
void NSView_addTrackingArea(Id view, Id area) { objc::send(view, objc::sel<"addTrackingArea:">(), area); }
void NSView_removeTrackingArea(Id view, Id area) { objc::send(view, objc::sel<"removeTrackingArea:">(), area); }
Id NSView_trackingAreas(Id view) { return objc::send<Id>(view, objc::sel<"trackingAreas">()); }
NSPoint NSView_convertPointFromView(Id view, NSPoint point, Id from) {
  return objc::send<NSPoint>(view, objc::sel<"convertPoint:fromView:">(), point, from);
}

}  // namespace appkit
