/*
 * Implements the bridge over the GNU runtime's C API. Most functions pass the runtime's answers
 * through, turning its BOOL results into bool. At static initialisation a forwarding hook is
 * installed, so looking up an unknown selector yields forward_unrecognized, which calls the
 * registered handler and otherwise prints and aborts. The listing functions copy the runtime's
 * malloc'd arrays into strings and free them. Exceptions cross through two extern "C" functions:
 * catch_exception passes a std::function to objc_bridge_try as a plain callback with a context
 * pointer, and throw_exception hands the object to objc_bridge_throw.
 */
#include "objc_bridge/runtime.hpp"

#include <objc/message.h>
#include <objc/objc.h>
#include <objc/runtime.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/thread.hpp"

extern "C" {
// Runs fn(context). A nonzero answer means fn returned normally. Zero means an Objective-C
// exception was raised, and its object is stored in *caught.
int objc_bridge_try(void (*fn)(void*), void* context, id* caught);
void objc_bridge_throw(id exception) __attribute__((noreturn));
}

namespace objc {
namespace {

// Written by set_unrecognized_selector_handler and read on each unrecognized message, possibly
// from other threads, hence atomic. Null means no handler is set.
std::atomic<UnrecognizedHandler> unrecognized{nullptr};

// What an unknown selector runs: the handler raises or the process ends; it never
// returns into the caller with a garbage value.
id forward_unrecognized(id receiver, SEL sel, ...) {
  // A handler that returns falls through to the report and abort below, so control never goes back
  // to the sender.
  if (auto handler = unrecognized.load()) handler(receiver, sel);
  Class cls = receiver != nil ? object_getClass(receiver) : Nil;
  std::fprintf(stderr, "unrecognized selector %s sent to an instance of %s\n", sel_getName(sel),
               cls != Nil ? class_getName(cls) : "nil");
  std::fflush(stderr);
  std::abort();
}

// Every unknown selector, whatever the receiver, is given this same variadic function as its
// implementation.
IMP forward_hook(id, SEL) { return reinterpret_cast<IMP>(forward_unrecognized); }

// Without a forwarding hook the GNU runtime dereferences NULL for an unknown selector.
const bool hook_installed = [] {
  // The assignment runs while this translation unit's statics are initialised, before main in the
  // usual case.
  __objc_msg_forward2 = forward_hook;
  return true;
}();

// Answers the smallest exponent whose power of two is at least align. For example, 8 gives 3, 16
// gives 4, a non-power such as 12 rounds up to 4, and 0 or 1 gives 0.
unsigned log2_of(std::size_t align) {
  unsigned bits = 0;
  while ((std::size_t{1} << bits) < align) ++bits;
  return bits;
}

}  // namespace

Sel register_selector(const char* name) { return sel_registerName(name); }
const char* selector_name(Sel s) { return sel_getName(s); }

Imp lookup(Id receiver, Sel s) {
  (void)hook_installed;
  return reinterpret_cast<Imp>(objc_msg_lookup(receiver, s));
}

Imp lookup_super(Id receiver, Class super, Sel s) {
  (void)hook_installed;
  // The objc_super record pairs the receiver with the class where the method search starts, so the
  // receiver's own overrides are skipped.
  objc_super info{receiver, super};
  return reinterpret_cast<Imp>(objc_msg_lookup_super(&info, s));
}

void set_unrecognized_selector_handler(UnrecognizedHandler handler) { unrecognized.store(handler); }

Class get_class(const char* name) { return objc_getClass(name); }
Class object_class(Id object) { return object_getClass(object); }
Class set_object_class(Id object, Class cls) { return object_setClass(object, cls); }
Class superclass_of(Class cls) { return class_getSuperclass(cls); }
// A class object's class is its metaclass.
Class metaclass_of(Class cls) { return object_getClass(reinterpret_cast<id>(cls)); }
const char* class_name(Class cls) { return class_getName(cls); }
std::size_t instance_size(Class cls) { return class_getInstanceSize(cls); }
bool class_responds(Class cls, Sel s) { return class_respondsToSelector(cls, s) != NO; }
// No extra bytes are added after the instance variables.
Id create_instance(Class cls) { return class_createInstance(cls, 0); }
void dispose_instance(Id object) { object_dispose(object); }

Class allocate_class_pair(Class super, const char* name) { return objc_allocateClassPair(super, name, 0); }

bool add_method(Class cls, Sel s, Imp fn, const char* types) {
  return class_addMethod(cls, s, reinterpret_cast<IMP>(fn), types) != NO;
}

// Class methods live on the metaclass, where a message to the class object looks them up.
bool add_class_method(Class cls, Sel s, Imp fn, const char* types) {
  return class_addMethod(metaclass_of(cls), s, reinterpret_cast<IMP>(fn), types) != NO;
}

bool add_ivar(Class cls, const char* name, std::size_t size, std::size_t align, const char* types) {
  // The runtime takes log2 of the alignment; instances come from calloc (16-byte aligned).
  if (align > 16) return false;
  // For example, an alignment of 8 is passed as 3.
  return class_addIvar(cls, name, size, static_cast<unsigned char>(log2_of(align)), types) != NO;
}

void register_class_pair(Class cls) { objc_registerClassPair(cls); }

bool add_protocol(Class cls, const char* name) {
  Protocol* protocol = objc_getProtocol(name);
  if (protocol == nullptr) return false;
  return class_addProtocol(cls, protocol) != NO;
}

std::ptrdiff_t ivar_offset(Class cls, const char* name) {
  Ivar ivar = class_getInstanceVariable(cls, name);
  // -1 marks absence because a real offset is never negative. For example, isa in a root class
  // sits at 0.
  return ivar == nullptr ? -1 : ivar_getOffset(ivar);
}

std::vector<std::string> ivar_names(Class cls) {
  unsigned count = 0;
  // The runtime returns a malloc'd array, or null when count is 0. std::free accepts null either
  // way.
  Ivar* list = class_copyIvarList(cls, &count);
  std::vector<std::string> names;
  for (unsigned i = 0; i < count; ++i) names.emplace_back(ivar_getName(list[i]));
  std::free(list);
  return names;
}

std::vector<std::string> method_names(Class cls) {
  unsigned count = 0;
  Method* list = class_copyMethodList(cls, &count);
  std::vector<std::string> names;
  for (unsigned i = 0; i < count; ++i) names.emplace_back(sel_getName(method_getName(list[i])));
  std::free(list);
  // The runtime keeps each added method in a list of its own, newest first.
  return {names.rbegin(), names.rend()};
}

// Only cls's own methods are searched, not those of its superclasses. The first match wins, and a
// null encoding becomes the empty string.
std::string method_types(Class cls, Sel s) {
  unsigned count = 0;
  Method* list = class_copyMethodList(cls, &count);
  std::string types;
  for (unsigned i = 0; i < count; ++i)
    if (sel_isEqual(method_getName(list[i]), s)) {
      const char* t = method_getTypeEncoding(list[i]);
      types = t != nullptr ? t : "";
      break;
    }
  std::free(list);
  return types;
}

bool is_main_thread() { return runtime::is_main_thread(); }

std::optional<Id> catch_exception(const std::function<void()>& fn) {
  id caught = nil;
  // A captureless lambda turns into the plain function pointer the C side needs. The std::function
  // travels as the context.
  auto call = [](void* context) { (*static_cast<const std::function<void()>*>(context))(); };
  // const_cast is needed only to fit the void* context, because the callback reads the function
  // through a const pointer.
  if (objc_bridge_try(call, const_cast<std::function<void()>*>(&fn), &caught) != 0) return std::nullopt;
  return caught;
}

void throw_exception(Id exception) { objc_bridge_throw(exception); }

}  // namespace objc
