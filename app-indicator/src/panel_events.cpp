/*
 * Defines BladeDetailsPanelEvents, an NSObject subclass registered once at runtime. Each of its
 * four mouse-message methods runs whatever handler sits in the matching slot of a
 * PanelEventHandlers record. The record lives in the instance variable "ivars" and is managed
 * through a HeldRecord. BladeDetailsPanelEvents_new constructs it before init, and dealloc
 * destroys it before the superclass frees the object. panels_test shows that an object allocated
 * without construct, whose drop_flag is zero, has no handlers destroyed.
 */
#include "app_indicator/panel_events.hpp"

#include <cstdio>
#include <cstdlib>

#include "appkit/NSObject.hpp"
#include "appkit/held_record.hpp"
#include "appkit/subclass.hpp"

namespace app_indicator {
namespace {

using objc::Id;
using objc::Sel;

// These ivar names must match those registered on the class below; panels_test checks the list.
appkit::HeldRecord<PanelEventHandlers> handlers{"ivars", "drop_flag"};

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::fflush(stderr);
  std::abort();
}

PanelEventHandler& slot_of(PanelEventHandlers& r, PanelEventSlot slot) {
  // CursorUpdate, and any value outside the four, both fall through to cursor_update.
  switch (slot) {
    case PanelEventSlot::MouseEntered: return r.mouse_entered;
    case PanelEventSlot::MouseExited: return r.mouse_exited;
    case PanelEventSlot::MouseMoved: return r.mouse_moved;
    case PanelEventSlot::CursorUpdate: break;
  }
  return r.cursor_update;
}

// The handler leaves its slot while it runs: a nested call of the same method finds the
// slot empty, and a handler stored meanwhile gives way to the one that ran.
void call_slot(Id self, PanelEventSlot slot, Id event) {
  PanelEventHandler& held = slot_of(handlers.of(self), slot);
  PanelEventHandler handler = std::move(held);
  // The explicit empty assignment guarantees an empty slot; a moved-from std::function is not
  // guaranteed to be empty.
  held = nullptr;
  // An empty slot makes the message a no-op. This covers unset slots and nested calls alike.
  if (!handler) return;
  handler(event);
  PanelEventHandler& after = slot_of(handlers.of(self), slot);
  PanelEventHandler replacement = std::move(after);
  // The handler that ran goes back into its slot. Whatever was stored during the call moves into
  // replacement and is destroyed at scope end.
  after = std::move(handler);
  // `replacement`, stored during the call, is destroyed here.
}

void events_dealloc(Id self, Sel) {
  // The handlers are destroyed while the object's memory still exists; the superclass's dealloc
  // frees it.
  handlers.destroy(self);
  objc::send_super(self, appkit::NSObject_class(), objc::sel<"dealloc">());
}
void events_entered(Id self, Sel, Id event) { call_slot(self, PanelEventSlot::MouseEntered, event); }
void events_exited(Id self, Sel, Id event) { call_slot(self, PanelEventSlot::MouseExited, event); }
void events_moved(Id self, Sel, Id event) { call_slot(self, PanelEventSlot::MouseMoved, event); }
void events_cursor(Id self, Sel, Id event) { call_slot(self, PanelEventSlot::CursorUpdate, event); }

}  // namespace

objc::Class blade_details_panel_events_class() {
  static const objc::Class cls = [] {
    objc::Class made = appkit::register_subclass({
        .super = appkit::NSObject_class(),
        .name = "BladeDetailsPanelEvents",
        .protocols = {"NSObject", "NSWindowDelegate"},
        .methods = {appkit::method<"dealloc">(events_dealloc), appkit::method<"mouseEntered:">(events_entered),
                    appkit::method<"mouseExited:">(events_exited), appkit::method<"mouseMoved:">(events_moved),
                    appkit::method<"cursorUpdate:">(events_cursor)},
        .ivars = {handlers.record_ivar(), handlers.flag_ivar()},
    });
    // register_subclass answers null when the name is already registered.
    if (made == nullptr) fatal("a class named BladeDetailsPanelEvents exists already");
    return made;
  }();
  return cls;
}

Id BladeDetailsPanelEvents_new() {
  Id events = appkit::NSObject_alloc(blade_details_panel_events_class());
  // The record is constructed between alloc and init, so the slots exist before any message can
  // reach the object.
  handlers.construct(events);
  Id ready = objc::send_super<Id>(events, appkit::NSObject_class(), objc::sel<"init">());
  if (ready == nullptr) fatal("the blade-details panel events object's init answered nil");
  return ready;
}

void BladeDetailsPanelEvents_set(Id events, PanelEventSlot slot, PanelEventHandler handler) {
  PanelEventHandler& held = slot_of(handlers.of(events), slot);
  // The old handler is destroyed at the end of this function, by which time the slot already holds
  // the new one.
  PanelEventHandler before = std::move(held);
  held = std::move(handler);
}

}  // namespace app_indicator
