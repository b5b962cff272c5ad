/*
 * Implements the tracker: install_pointer_tracker retains the window and its content view, wraps
 * emitters bound to the window's label in a PointerOwner, and adds a tracking area on the content
 * view whose events go to that owner. The owner is an NSObject subclass registered once per
 * process; it keeps its view and callbacks in a held record. Mouse entered and mouse moved both
 * become a move report, converted to view coordinates with y counted from the top, and mouse
 * exited becomes a leave. Each owner stays alive through the calling thread's owner list, and
 * payloads are written as compact JSON by hand.
 */
#include "app_pointer_tracker/macos_pointer_tracker.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "appkit/NSEvent.hpp"
#include "appkit/NSObject.hpp"
#include "appkit/NSTrackingArea.hpp"
#include "appkit/NSView.hpp"
#include "appkit/NSWindow.hpp"
#include "appkit/held_record.hpp"
#include "appkit/subclass.hpp"

namespace app_pointer_tracker {
namespace {

using objc::Id;
using objc::Sel;

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::fflush(stderr);
  std::abort();
}

// Backs the "ivars" and "drop_flag" instance variables. dealloc looks the record up with find,
// while the event handlers use of, which expects the record to exist.
appkit::HeldRecord<PointerOwnerRecord> owner_record{"ivars", "drop_flag"};

// Releases the view reference that PointerOwner_new took over and empties both callbacks, so
// anything they captured is freed before the record is destroyed and NSObject's dealloc runs.
void owner_dealloc(Id self, Sel) {
  if (PointerOwnerRecord* r = owner_record.find(self)) {
    appkit::NSObject_release(r->view);
    r->view = nullptr;
    r->on_move = nullptr;
    r->on_leave = nullptr;
  }
  owner_record.destroy(self);
  objc::send_super(self, appkit::NSObject_class(), objc::sel<"dealloc">());
}

// Serves both mouseEntered: and mouseMoved:, so an entry is reported as a move at its point. A nil
// view in the conversion means window coordinates. For example, in an unflipped view 100 high,
// window y 30 becomes 100 - 30 = 70.
void owner_report_move(Id self, Sel, Id event) {
  PointerOwnerRecord* r = &owner_record.of(self);
  appkit::NSPoint p = appkit::NSEvent_locationInWindow(event);
  p = appkit::NSView_convertPointFromView(r->view, p, nullptr);
  // Page coordinates count down from the top edge.
  if (!appkit::NSView_isFlipped(r->view)) p.y = appkit::NSView_bounds(r->view).size.height - p.y;
  // The callbacks may be empty; PointerOwner_new accepts default-constructed functions.
  if (r->on_move) r->on_move(p.x, p.y);
}

// The event is ignored; a leave carries no position.
void owner_report_leave(Id self, Sel, Id) {
  PointerOwnerRecord* r = &owner_record.of(self);
  if (r->on_leave) r->on_leave();
}

// The main thread's owners: the only strong references to them, released when the thread
// ends (in practice with the process).
struct OwnerList {
  std::vector<Id> owners;
  ~OwnerList() {
    for (Id owner : owners) appkit::NSObject_release(owner);
  }
};

// The list is thread_local, so owners made on a thread live until that thread's list is destroyed;
// install only ever fills the main thread's list.
OwnerList& thread_owners() {
  thread_local OwnerList list;
  return list;
}

// Worked cases: 40 gives "40", which becomes "40.0"; 1e21 gives "1e+21", which becomes "1e21";
// 1.5e-7 gives "1.5e-07", which becomes "1.5e-7". NaN and the infinities become null.
void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, ec == std::errc() ? end : buf);
  // Exponents without "+" or leading zeros, and a fraction on integral values.
  if (auto e = text.find('e'); e != std::string::npos) {
    std::string mantissa = text.substr(0, e), exponent = text.substr(e + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
    // Strips leading zeros but keeps one digit, so an exponent of "00" becomes "0".
    exponent.erase(0, exponent.find_first_not_of('0') == std::string::npos ? exponent.size() - 1
                                                                              : exponent.find_first_not_of('0'));
    text = mantissa + "e" + (negative ? "-" : "") + exponent;
  } else if (text.find('.') == std::string::npos) {
    text += ".0";
  }
  out += text;
}

}  // namespace

// A function-local static, so registration is attempted once. The fallback class must still carry
// both instance variables, or bind fails and the process aborts.
objc::Class pointer_owner_class() {
  static const objc::Class cls = [] {
    objc::Class made = appkit::register_subclass({
        .super = appkit::NSObject_class(),
        .name = kPointerOwnerClassName,
        .methods = {appkit::method<"dealloc">(owner_dealloc), appkit::method<"mouseEntered:">(owner_report_move),
                    appkit::method<"mouseMoved:">(owner_report_move),
                    appkit::method<"mouseExited:">(owner_report_leave)},
        .ivars = {owner_record.record_ivar(), owner_record.flag_ivar()},
    });
    if (made == nullptr) {
      // Another copy of this component registered it first: its definition is ours.
      made = objc::get_class(kPointerOwnerClassName);
      if (made == nullptr) fatal("the pointer owner class can be neither registered nor found");
    }
    if (!owner_record.bind(made))
      fatal("the pointer owner class lacks its instance variables");
    return made;
  }();
  return cls;
}

// Takes over one reference to view and releases it even when alloc fails, so callers give it up on
// every path. The record is built before NSObject's init runs.
Id PointerOwner_new(Id view, std::function<void(double, double)> on_move, std::function<void()> on_leave) {
  objc::Class cls = pointer_owner_class();
  Id owner = appkit::NSObject_alloc(cls);
  if (owner == nullptr) {
    appkit::NSObject_release(view);
    return nullptr;
  }
  owner_record.construct(owner, view, std::move(on_move), std::move(on_leave));
  Id ready = objc::send_super<Id>(owner, appkit::NSObject_class(), objc::sel<"init">());
  if (ready == nullptr) fatal("the pointer owner's init answered nil");
  return ready;
}

std::string pointer_moved_payload(double x, double y) {
  std::string out = "[";
  append_number(out, x);
  out += ",";
  append_number(out, y);
  out += "]";
  return out;
}

void emit_pointer_moved(const webview::WebviewWindow& window, const std::string& label, double x, double y) {
  // The event goes only to the window with this label; without an app handle nothing is sent, and
  // the emit result is dropped.
  if (auto app = window.app_handle()) (void)app->emit_to(label, "pointer-moved", pointer_moved_payload(x, y));
}

void emit_pointer_left(const webview::WebviewWindow& window, const std::string& label) {
  if (auto app = window.app_handle()) (void)app->emit_to(label, "pointer-left", "null");
}

void install_pointer_tracker(webview::WebviewWindow window) {
  if (!objc::is_main_thread()) return;
  auto native = window.ns_window();
  if (!native) return;
  // Each early return releases exactly what was retained before it. content is retained twice: one
  // reference passes to the owner as view, the other is dropped at the end.
  Id ns = appkit::NSObject_retain(static_cast<Id>(*native));
  if (ns == nullptr) return;
  Id content = appkit::NSObject_retain(appkit::NSWindow_contentView(ns));
  if (content == nullptr) {
    appkit::NSObject_release(ns);
    return;
  }
  Id view = appkit::NSObject_retain(content);
  std::string label = window.label();
  auto on_move = [w = window, l = label](double x, double y) { emit_pointer_moved(w, l, x, y); };
  auto on_leave = [w = window, l = label] { emit_pointer_left(w, l); };
  Id owner = PointerOwner_new(view, on_move, on_leave);
  // The rect is the content view's bounds at install. kTrackingOptions includes
  // NSTrackingInVisibleRect, so the area follows the view's visible rect as it changes.
  Id area = appkit::NSTrackingArea_initWithRect(appkit::NSObject_alloc(appkit::NSTrackingArea_class()),
                                                appkit::NSView_bounds(content), kTrackingOptions, owner, nullptr);
  if (area == nullptr) fatal("the pointer tracker's tracking area could not be made");
  appkit::NSView_addTrackingArea(content, area);
  // The list keeps the owner alive for as long as the tracking area can report to it.
  thread_owners().owners.push_back(owner);
  appkit::NSObject_release(area);
  appkit::NSObject_release(content);
  appkit::NSObject_release(ns);
}

}  // namespace app_pointer_tracker
