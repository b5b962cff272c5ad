// The root class NSObject and the small Foundation part: NSArray, NSException, NSEvent.
#include <atomic>
#include <string>
#include <vector>

#include "appkit/NSArray.hpp"
#include "appkit/NSEvent.hpp"
#include "appkit/NSException.hpp"
#include "appkit/NSObject.hpp"
#include "record.hpp"

namespace appkit {
namespace detail {

objc::Class make_class(objc::Class super, const char* name, bool with_record, void (*add)(objc::Class)) {
  objc::Class cls = objc::allocate_class_pair(super, name);
  if (cls == nullptr) broken("a class of this name exists already");
  add(cls);
  if (with_record) objc::add_ivar(cls, "record", sizeof(void*), alignof(void*), "^v");
  objc::register_class_pair(cls);
  return cls;
}

}  // namespace detail

namespace {

using objc::Id;
using objc::Sel;
using detail::record;

// ---- NSObject ------------------------------------------------------------------------
std::ptrdiff_t retain_offset = -1;

std::atomic<std::size_t>& extra_references(Id self) {
  return *objc::ivar_at<std::atomic<std::size_t>>(self, retain_offset);
}

Id object_alloc(Id cls, Sel) { return objc::create_instance(reinterpret_cast<objc::Class>(cls)); }
Id class_self(Id cls, Sel) { return cls; }
Id object_class_of(Id self, Sel) { return reinterpret_cast<Id>(objc::object_class(self)); }
Id object_init(Id self, Sel) { return self; }
void object_dealloc(Id self, Sel) { objc::dispose_instance(self); }
Id object_retain(Id self, Sel) {
  extra_references(self).fetch_add(1);
  return self;
}
void object_release(Id self, Sel) {
  // No extra reference left: this was the last one.
  std::size_t now = extra_references(self).load();
  while (now > 0 && !extra_references(self).compare_exchange_weak(now, now - 1)) {
  }
  if (now == 0) objc::send(self, objc::sel<"dealloc">());
}
NSUInteger object_retain_count(Id self, Sel) { return extra_references(self).load() + 1; }
objc::Bool object_responds(Id self, Sel, Sel asked) {
  return objc::class_responds(objc::object_class(self), asked) ? objc::Yes : objc::No;
}
// Classes themselves are never released.
Id class_retain(Id self, Sel) { return self; }
void class_release(Id, Sel) {}

objc::Class object_class_once() {
  static objc::Once once;
  static objc::Class cls = nullptr;
  once([] {
    cls = objc::allocate_class_pair(nullptr, "NSObject");
    if (cls == nullptr) detail::broken("a class named NSObject exists already");
    // A root class made at run time needs its isa pointer as its first instance variable.
    objc::add_ivar(cls, "isa", sizeof(void*), alignof(void*), "#");
    objc::add_ivar(cls, "retain_count", sizeof(std::atomic<std::size_t>), alignof(std::atomic<std::size_t>), "Q");
    objc::add_class_method(cls, objc::sel<"alloc">(), objc::imp(object_alloc), "@@:");
    objc::add_class_method(cls, objc::sel<"class">(), objc::imp(class_self), "#@:");
    objc::add_class_method(cls, objc::sel<"respondsToSelector:">(), objc::imp(object_responds), "c@::");
    objc::add_class_method(cls, objc::sel<"retain">(), objc::imp(class_retain), "@@:");
    objc::add_class_method(cls, objc::sel<"release">(), objc::imp(class_release), "v@:");
    objc::add_method(cls, objc::sel<"class">(), objc::imp(object_class_of), "#@:");
    objc::add_method(cls, objc::sel<"init">(), objc::imp(object_init), "@@:");
    objc::add_method(cls, objc::sel<"dealloc">(), objc::imp(object_dealloc), "v@:");
    objc::add_method(cls, objc::sel<"retain">(), objc::imp(object_retain), "@@:");
    objc::add_method(cls, objc::sel<"release">(), objc::imp(object_release), "v@:");
    objc::add_method(cls, objc::sel<"retainCount">(), objc::imp(object_retain_count), "Q@:");
    objc::add_method(cls, objc::sel<"respondsToSelector:">(), objc::imp(object_responds), "c@::");
    objc::register_class_pair(cls);
    retain_offset = objc::ivar_offset(cls, "retain_count");
  });
  return cls;
}

// ---- NSArray ---------------------------------------------------------------------------
struct ArrayRecord {
  std::vector<Id> items;
};
std::ptrdiff_t array_offset = -1;

void array_dealloc(Id self, Sel) {
  if (auto* r = record<ArrayRecord>(self, array_offset)) {
    for (Id item : r->items) NSObject_release(item);
    delete r;
  }
  objc::send_super(self, NSObject_class(), objc::sel<"dealloc">());
}
NSUInteger array_count(Id self, Sel) {
  auto* r = record<ArrayRecord>(self, array_offset);
  return r != nullptr ? r->items.size() : 0;
}
Id array_object_at(Id self, Sel, NSUInteger index) {
  auto* r = record<ArrayRecord>(self, array_offset);
  if (r == nullptr || index >= r->items.size())
    NSException_raise(NSRangeException, "index " + std::to_string(index) + " beyond bounds");
  return r->items[index];
}

// ---- NSException -----------------------------------------------------------------------
struct ExceptionRecord {
  std::string name, reason;
};
std::ptrdiff_t exception_offset = -1;

void exception_dealloc(Id self, Sel) {
  delete record<ExceptionRecord>(self, exception_offset);
  objc::send_super(self, NSObject_class(), objc::sel<"dealloc">());
}
const char* exception_name(Id self, Sel) {
  auto* r = record<ExceptionRecord>(self, exception_offset);
  return r != nullptr ? r->name.c_str() : "";
}
const char* exception_reason(Id self, Sel) {
  auto* r = record<ExceptionRecord>(self, exception_offset);
  return r != nullptr ? r->reason.c_str() : "";
}

// ---- NSEvent -----------------------------------------------------------------------------
struct EventRecord {
  NSUInteger type = 0;
  NSPoint location;
  Id area = nullptr;
  double timestamp = 0;
};
std::ptrdiff_t event_offset = -1;

void event_dealloc(Id self, Sel) {
  if (auto* r = record<EventRecord>(self, event_offset)) {
    NSObject_release(r->area);
    delete r;
  }
  objc::send_super(self, NSObject_class(), objc::sel<"dealloc">());
}
NSUInteger event_type(Id self, Sel) { return record<EventRecord>(self, event_offset)->type; }
NSPoint event_location(Id self, Sel) { return record<EventRecord>(self, event_offset)->location; }
Id event_area(Id self, Sel) { return record<EventRecord>(self, event_offset)->area; }
double event_timestamp(Id self, Sel) { return record<EventRecord>(self, event_offset)->timestamp; }

// Unknown selectors raise, as they do in AppKit.
void raise_unrecognized(Id receiver, Sel sel) {
  std::string cls = receiver != nullptr ? objc::class_name(objc::object_class(receiver)) : "nil";
  NSException_raise(NSInvalidArgumentException,
                    std::string("unrecognized selector ") + objc::selector_name(sel) + " sent to " + cls);
}

}  // namespace

objc::Class NSObject_class() {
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
  return objc::send<objc::Bool>(object, objc::sel<"respondsToSelector:">(), sel) != objc::No;
}

objc::Class NSArray_class() {
  static objc::Once once;
  static objc::Class cls = nullptr;
  once([] {
    cls = detail::make_class(NSObject_class(), "NSArray", true, [](objc::Class c) {
      objc::add_method(c, objc::sel<"dealloc">(), objc::imp(array_dealloc), "v@:");
      objc::add_method(c, objc::sel<"count">(), objc::imp(array_count), "Q@:");
      objc::add_method(c, objc::sel<"objectAtIndex:">(), objc::imp(array_object_at), "@@:Q");
    });
    array_offset = objc::ivar_offset(cls, "record");
  });
  return cls;
}

Id NSArray_withObjects(const std::vector<Id>& objects) {
  Id array = NSObject_init(NSObject_alloc(NSArray_class()));
  auto* r = new ArrayRecord;
  for (Id item : objects) r->items.push_back(NSObject_retain(item));
  detail::set_record(array, array_offset, r);
  return array;
}
NSUInteger NSArray_count(Id array) { return objc::send<NSUInteger>(array, objc::sel<"count">()); }
Id NSArray_objectAtIndex(Id array, NSUInteger index) {
  return objc::send<Id>(array, objc::sel<"objectAtIndex:">(), index);
}

objc::Class NSException_class() {
  static objc::Once once;
  static objc::Class cls = nullptr;
  once([] {
    cls = detail::make_class(NSObject_class(), "NSException", true, [](objc::Class c) {
      objc::add_method(c, objc::sel<"dealloc">(), objc::imp(exception_dealloc), "v@:");
      objc::add_method(c, objc::sel<"name">(), objc::imp(exception_name), "*@:");
      objc::add_method(c, objc::sel<"reason">(), objc::imp(exception_reason), "*@:");
    });
    exception_offset = objc::ivar_offset(cls, "record");
  });
  return cls;
}

Id NSException_new(const std::string& name, const std::string& reason) {
  Id exception = NSObject_init(NSObject_alloc(NSException_class()));
  detail::set_record(exception, exception_offset, new ExceptionRecord{name, reason});
  return exception;
}
std::string NSException_name(Id exception) {
  const char* text = objc::send<const char*>(exception, objc::sel<"name">());
  return text != nullptr ? text : "";
}
std::string NSException_reason(Id exception) {
  const char* text = objc::send<const char*>(exception, objc::sel<"reason">());
  return text != nullptr ? text : "";
}
void NSException_raise(const std::string& name, const std::string& reason) {
  objc::throw_exception(NSException_new(name, reason));
}

objc::Class NSEvent_class() {
  static objc::Once once;
  static objc::Class cls = nullptr;
  once([] {
    cls = detail::make_class(NSObject_class(), "NSEvent", true, [](objc::Class c) {
      objc::add_method(c, objc::sel<"dealloc">(), objc::imp(event_dealloc), "v@:");
      objc::add_method(c, objc::sel<"type">(), objc::imp(event_type), "Q@:");
      objc::add_method(c, objc::sel<"locationInWindow">(), objc::imp(event_location), "{NSPoint=dd}@:");
      objc::add_method(c, objc::sel<"trackingArea">(), objc::imp(event_area), "@@:");
      objc::add_method(c, objc::sel<"timestamp">(), objc::imp(event_timestamp), "d@:");
    });
    event_offset = objc::ivar_offset(cls, "record");
  });
  return cls;
}

Id NSEvent_mouse(NSUInteger type, NSPoint location, Id area, double timestamp) {
  Id event = NSObject_init(NSObject_alloc(NSEvent_class()));
  detail::set_record(event, event_offset, new EventRecord{type, location, NSObject_retain(area), timestamp});
  return event;
}
NSUInteger NSEvent_type(Id event) { return objc::send<NSUInteger>(event, objc::sel<"type">()); }
NSPoint NSEvent_locationInWindow(Id event) { return objc::send<NSPoint>(event, objc::sel<"locationInWindow">()); }
Id NSEvent_trackingArea(Id event) { return objc::send<Id>(event, objc::sel<"trackingArea">()); }
double NSEvent_timestamp(Id event) { return objc::send<double>(event, objc::sel<"timestamp">()); }

}  // namespace appkit
