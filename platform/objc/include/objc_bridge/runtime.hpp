#pragma once
// Typed access to the GNU Objective-C runtime without its headers: the runtime's own
// headers define `id`, `YES`, `nil` and friends as global names and macros, so only this
// layer's sources include them. The aliases below name the very same structures.
//
// Every message goes through `send<R>(receiver, selector, args...)`; selectors come from
// `sel<"name:">()`, which registers each name once per process (the runtime's selector
// table is guarded by one global lock, so a lookup per message would be slow).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

struct objc_object;
struct objc_class;
struct objc_selector;

namespace objc {

using Id = ::objc_object*;
using Class = ::objc_class*;
using Sel = const ::objc_selector*;
// The runtime's BOOL (an unsigned char), as a type of its own so that a method's type
// encoding can tell a BOOL from a small integer.
enum class Bool : unsigned char {};
inline constexpr Bool Yes{1};
inline constexpr Bool No{0};
using Imp = void (*)();  // cast to the method's real type before calling

// ---- selectors -----------------------------------------------------------------------
Sel register_selector(const char* name);
const char* selector_name(Sel sel);

template <std::size_t N>
struct SelName {
  char text[N];
  constexpr SelName(const char (&s)[N]) {  // NOLINT: implicit on purpose
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

// The selector of a literal name, registered on first use and cached.
template <SelName Name>
Sel sel() {
  static const Sel cached = register_selector(Name.text);
  return cached;
}

// ---- messages --------------------------------------------------------------------------
// The implementation that `receiver` runs for `sel`; never null (an unknown selector
// reaches the forwarding hook, see set_unrecognized_selector_handler).
Imp lookup(Id receiver, Sel sel);
// The implementation of `sel` as the superclass `super` has it (a super send).
Imp lookup_super(Id receiver, Class super, Sel sel);

template <class R>
R nil_answer() {
  if constexpr (!std::is_void_v<R>) return R{};
}

// Sends a message; a nil receiver answers zero (or nothing) without a lookup.
template <class R = void, class... A>
R send(Id receiver, Sel sel, A... args) {
  if (receiver == nullptr) return nil_answer<R>();
  auto fn = reinterpret_cast<R (*)(Id, Sel, A...)>(lookup(receiver, sel));
  return fn(receiver, sel, args...);
}

// Sends a message to a class object.
template <class R = void, class... A>
R send_class(Class receiver, Sel sel, A... args) {
  return send<R>(reinterpret_cast<Id>(receiver), sel, args...);
}

// Sends a message with the implementation of the superclass `super` ([super sel]).
template <class R = void, class... A>
R send_super(Id receiver, Class super, Sel sel, A... args) {
  if (receiver == nullptr) return nil_answer<R>();
  auto fn = reinterpret_cast<R (*)(Id, Sel, A...)>(lookup_super(receiver, super, sel));
  return fn(receiver, sel, args...);
}

// Wraps a C++ function of the method's exact type as an implementation.
template <class R, class... A>
Imp imp(R (*fn)(Id, Sel, A...)) {
  return reinterpret_cast<Imp>(fn);
}

// Answered for a message that no class in the receiver's chain implements. The default
// writes the class and selector to standard error and aborts; the AppKit layer raises an
// Objective-C exception instead, as the real one does.
using UnrecognizedHandler = void (*)(Id receiver, Sel sel);
void set_unrecognized_selector_handler(UnrecognizedHandler handler);

// ---- classes and objects -----------------------------------------------------------------
Class get_class(const char* name);  // nullptr when none is registered
Class object_class(Id object);
// Changes the class of an object in place; answers the previous class.
Class set_object_class(Id object, Class cls);
Class superclass_of(Class cls);
Class metaclass_of(Class cls);
const char* class_name(Class cls);
std::size_t instance_size(Class cls);
// Whether instances of cls (or, for a metaclass, the class itself) implement sel.
bool class_responds(Class cls, Sel sel);
Id create_instance(Class cls);  // zero-filled
void dispose_instance(Id object);

// Class pairs: allocate, add protocols, methods and instance variables, register.
// nullptr when a class of that name exists (or is under construction).
Class allocate_class_pair(Class super, const char* name);
bool add_method(Class cls, Sel sel, Imp imp, const char* types);
// A class method: added to the metaclass.
bool add_class_method(Class cls, Sel sel, Imp imp, const char* types);
// size in bytes; align in bytes (a power of two, at most 16).
bool add_ivar(Class cls, const char* name, std::size_t size, std::size_t align, const char* types);
void register_class_pair(Class cls);
// Adds the protocol of that name when the runtime knows one; false when it does not.
bool add_protocol(Class cls, const char* name);
// The byte offset of an instance variable of cls (or of a superclass); -1 when none.
std::ptrdiff_t ivar_offset(Class cls, const char* name);
// Names of the instance variables that cls itself declares, in declaration order.
std::vector<std::string> ivar_names(Class cls);
// Selectors of the methods that cls itself carries, in the order they were added.
std::vector<std::string> method_names(Class cls);
// The type encoding of cls's own method for sel, or empty.
std::string method_types(Class cls, Sel sel);

// The address of an instance variable, given its offset.
template <class T>
T* ivar_at(Id object, std::ptrdiff_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(object) + offset);
}

// ---- run-once guards and threads ----------------------------------------------------------
// A process-wide guard: the first caller runs fn, every other caller waits for it.
class Once {
 public:
  template <class F>
  void operator()(F&& fn) {
    std::call_once(flag_, std::forward<F>(fn));
  }

 private:
  std::once_flag flag_;
};

// Whether the caller runs on the process's main thread.
bool is_main_thread();

// ---- Objective-C exceptions ---------------------------------------------------------------
// Runs fn; answers the exception object when fn raised an Objective-C exception (the
// frames in between are unwound, C++ destructors included), nothing when it returned.
std::optional<Id> catch_exception(const std::function<void()>& fn);
// Raises an Objective-C exception with this object.
[[noreturn]] void throw_exception(Id exception);

}  // namespace objc
