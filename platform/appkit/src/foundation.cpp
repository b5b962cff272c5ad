// The root class NSObject and the small Foundation part: NSArray, NSException, NSEvent.
#include <atomic>
#include <string>
#include <vector>

#include "appkit/NSArray.hpp"
#include "appkit/NSEvent.hpp"
#include "appkit/NSException.hpp"
#include "appkit/NSObject.hpp"
#include "appkit/subclass.hpp"
#include "record.hpp"

namespace appkit {
namespace {

using objc::Id;
using objc::Sel;

// ---- NSObject ------------------------------------------------------------------------
// A root class made at run time needs its isa pointer as its first instance variable.
Ivar<objc::Class> isa_ivar{"isa"};
// References beyond the first: an instance starts at zero, which retainCount reports as 1.
Ivar<std::atomic<std::size_t>> retain_ivar{"retain_count"};

std::atomic<std::size_t>& extra_references(Id self) { return retain_ivar.of(self); }

// Registered as a class method, so self here is the class that received alloc.
Id object_alloc(Id cls, Sel) { return objc::create_instance(reinterpret_cast<objc::Class>(cls)); }
objc::Class class_self(Id cls, Sel) { return reinterpret_cast<objc::Class>(cls); }
objc::Class object_class_of(Id self, Sel) { return objc::object_class(self); }
Id object_init(Id self, Sel) { return self; }
void object_dealloc(Id self, Sel) { objc::dispose_instance(self); }
Id object_retain(Id self, Sel) {
  extra_references(self).fetch_add(1);
  return self;
}
void object_release(Id self, Sel) {
  // No extra reference left: this was the last one.
  std::size_t now = extra_references(self).load();
  // On failure compare_exchange_weak reloads now, so the loop retries with the fresh value; it
  // stops at zero without decrementing, so the counter never goes below zero. Example: after one
  // retain the count is 1, and a release takes it to 0 without dealloc; the next release finds 0
  // and deallocates.
  while (now > 0 && !extra_references(self).compare_exchange_weak(now, now - 1)) {
  }
  // Sent as a message rather than called directly, so a subclass's dealloc runs first and then
  // reaches object_dealloc through its send_super chain.
  if (now == 0) objc::send(self, objc::sel<"dealloc">());
}
NSUInteger object_retain_count(Id self, Sel) { return extra_references(self).load() + 1; }
// Also registered as a class method, so it answers for whichever receiver's class the runtime
// reports.
objc::Bool object_responds(Id self, Sel, Sel asked) {
  return objc::class_responds(objc::object_class(self), asked) ? objc::Yes : objc::No;
}
// Classes themselves are never released.
Id class_retain(Id self, Sel) { return self; }
void class_release(Id, Sel) {}

// Uses register_subclass directly rather than detail::register_class so the abort message names
// NSObject; with no superclass, isa_ivar has to be listed first.
objc::Class object_class_once() {
  static const objc::Class cls = [] {
    objc::Class made = register_subclass({
        .super = nullptr,
        .name = "NSObject",
        .methods = {method<"class">(object_class_of), method<"init">(object_init),
                    method<"dealloc">(object_dealloc), method<"retain">(object_retain),
                    method<"release">(object_release), method<"retainCount">(object_retain_count),
                    method<"respondsToSelector:">(object_responds)},
        .class_methods = {method<"alloc">(object_alloc), method<"class">(class_self),
                          method<"respondsToSelector:">(object_responds), method<"retain">(class_retain),
                          method<"release">(class_release)},
        .ivars = {isa_ivar, retain_ivar},
    });
    if (made == nullptr) detail::broken("a class named NSObject exists already");
    return made;
  }();
  return cls;
}

// ---- NSArray ---------------------------------------------------------------------------
struct ArrayRecord {
  std::vector<Id> items;
};
// The ivar name "record" recurs in other classes; each Ivar object keeps its own offset, written
// when its own class is registered.
Ivar<ArrayRecord*> array_record{"record"};

void array_dealloc(Id self, Sel) {
  if (auto* r = array_record.of(self)) {
    // The array holds one reference per item, taken in NSArray_withObjects; each is given back
    // here.
    for (Id item : r->items) NSObject_release(item);
    delete r;
  }
  // Must come last: NSObject's dealloc disposes the instance, so the record pointer could not be
  // read afterwards.
  objc::send_super(self, NSObject_class(), objc::sel<"dealloc">());
}
NSUInteger array_count(Id self, Sel) {
  auto* r = array_record.of(self);
  return r != nullptr ? r->items.size() : 0;
}
Id array_object_at(Id self, Sel, NSUInteger index) {
  auto* r = array_record.of(self);
  // A nil record counts as empty. Example: with three items, index 3 raises NSRangeException
  // rather than reading past the vector.
  if (r == nullptr || index >= r->items.size())
    NSException_raise(NSRangeException, "index " + std::to_string(index) + " beyond bounds");
  return r->items[index];
}

// ---- NSException -----------------------------------------------------------------------
struct ExceptionRecord {
  std::string name, reason;
};
Ivar<ExceptionRecord*> exception_record{"record"};

void exception_dealloc(Id self, Sel) {
  delete exception_record.of(self);
  objc::send_super(self, NSObject_class(), objc::sel<"dealloc">());
}
const char* exception_name(Id self, Sel) {
  auto* r = exception_record.of(self);
  // The returned text belongs to the record and lives only as long as the exception.
  return r != nullptr ? r->name.c_str() : "";
}
const char* exception_reason(Id self, Sel) {
  auto* r = exception_record.of(self);
  return r != nullptr ? r->reason.c_str() : "";
}

// ---- NSEvent -----------------------------------------------------------------------------
struct EventRecord {
  NSUInteger type = 0;
  NSPoint location;
  Id area = nullptr;
  double timestamp = 0;
};
Ivar<EventRecord*> event_record{"record"};

void event_dealloc(Id self, Sel) {
  if (auto* r = event_record.of(self)) {
    NSObject_release(r->area);
    delete r;
  }
  objc::send_super(self, NSObject_class(), objc::sel<"dealloc">());
}
NSUInteger event_type(Id self, Sel) { return event_record.of(self)->type; }
NSPoint event_location(Id self, Sel) { return event_record.of(self)->location; }
Id event_area(Id self, Sel) { return event_record.of(self)->area; }
double event_timestamp(Id self, Sel) { return event_record.of(self)->timestamp; }

// Unknown selectors raise, as they do in AppKit.
void raise_unrecognized(Id receiver, Sel sel) {
  // A nil receiver is reported as "nil" rather than being asked for its class.
  std::string cls = receiver != nullptr ? objc::class_name(objc::object_class(receiver)) : "nil";
  NSException_raise(NSInvalidArgumentException,
                    std::string("unrecognized selector ") + objc::selector_name(sel) + " sent to " + cls);
}

}  // namespace

objc::Class NSObject_class() {
  // Runs once, before NSObject is first handed out; every class here gets its superclass from this
  // function, so the handler is installed before any of them gets a message.
  static const bool hooked = [] {
    objc::set_unrecognized_selector_handler(raise_unrecognized);
    return true;
  }();
  (void)hooked;
  return object_class_once();
}

Id NSObject_alloc(objc::Class cls) { return objc::send_class<Id>(cls, objc::sel<"alloc">()); }
Id NSObject_init(Id object) { return objc::send<Id>(object, objc::sel<"init">()); }
Id NSObject_retain(Id object) { return objc::send<Id>(object, objc::sel<"retain">()); }
void NSObject_release(Id object) { objc::send(object, objc::sel<"release">()); }
NSUInteger NSObject_retainCount(Id object) { return objc::send<NSUInteger>(object, objc::sel<"retainCount">()); }
bool NSObject_respondsToSelector(Id object, objc::Sel sel) {
  // Any value other than NO counts as true.
  return objc::send<objc::Bool>(object, objc::sel<"respondsToSelector:">(), sel) != objc::No;
}

objc::Class NSArray_class() {
  // Registered on first call; register_class ends the process if the name is taken.
  static const objc::Class cls = detail::register_class({
      .super = NSObject_class(),
      .name = "NSArray",
      .methods = {method<"dealloc">(array_dealloc), method<"count">(array_count),
                  method<"objectAtIndex:">(array_object_at)},
      .ivars = {array_record},
  });
  return cls;
}

Id NSArray_withObjects(const std::vector<Id>& objects) {
  // The record is attached only after init, so the instance briefly has a null record, which count
  // and objectAtIndex: treat as empty. The caller receives the single reference from alloc.
  Id array = NSObject_init(NSObject_alloc(NSArray_class()));
  auto* r = new ArrayRecord;
  // Every item is retained, so the array keeps them alive independently of the caller's
  // references.
  for (Id item : objects) r->items.push_back(NSObject_retain(item));
  array_record.of(array) = r;
  return array;
}
NSUInteger NSArray_count(Id array) { return objc::send<NSUInteger>(array, objc::sel<"count">()); }
Id NSArray_objectAtIndex(Id array, NSUInteger index) {
  return objc::send<Id>(array, objc::sel<"objectAtIndex:">(), index);
}

objc::Class NSException_class() {
  static const objc::Class cls = detail::register_class({
      .super = NSObject_class(),
      .name = "NSException",
      .methods = {method<"dealloc">(exception_dealloc), method<"name">(exception_name),
                  method<"reason">(exception_reason)},
      .ivars = {exception_record},
  });
  return cls;
}

Id NSException_new(const std::string& name, const std::string& reason) {
  Id exception = NSObject_init(NSObject_alloc(NSException_class()));
  exception_record.of(exception) = new ExceptionRecord{name, reason};
  return exception;
}
std::string NSException_name(Id exception) {
  const char* text = objc::send<const char*>(exception, objc::sel<"name">());
  // A nil answer becomes an empty string.
  return text != nullptr ? text : "";
}
std::string NSException_reason(Id exception) {
  const char* text = objc::send<const char*>(exception, objc::sel<"reason">());
  return text != nullptr ? text : "";
}
// Each raise makes a new exception object and throws it through the runtime, so the caller does
// not continue past this call.
void NSException_raise(const std::string& name, const std::string& reason) {
  objc::throw_exception(NSException_new(name, reason));
}

objc::Class NSEvent_class() {
  static const objc::Class cls = detail::register_class({
      .super = NSObject_class(),
      .name = "NSEvent",
      .methods = {method<"dealloc">(event_dealloc), method<"type">(event_type),
                  method<"locationInWindow">(event_location), method<"trackingArea">(event_area),
                  method<"timestamp">(event_timestamp)},
      .ivars = {event_record},
  });
  return cls;
}

Id NSEvent_mouse(NSUInteger type, NSPoint location, Id area, double timestamp) {
  Id event = NSObject_init(NSObject_alloc(NSEvent_class()));
  // The tracking area is retained for the event's lifetime and released in event_dealloc.
  event_record.of(event) = new EventRecord{type, location, NSObject_retain(area), timestamp};
  return event;
}
NSUInteger NSEvent_type(Id event) { return objc::send<NSUInteger>(event, objc::sel<"type">()); }
NSPoint NSEvent_locationInWindow(Id event) { return objc::send<NSPoint>(event, objc::sel<"locationInWindow">()); }
Id NSEvent_trackingArea(Id event) { return objc::send<Id>(event, objc::sel<"trackingArea">()); }
double NSEvent_timestamp(Id event) { return objc::send<double>(event, objc::sel<"timestamp">()); }

}  // namespace appkit
