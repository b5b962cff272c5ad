#pragma once
// Registering an Objective-C class made at run time: its superclass, protocols, methods and
// instance variables in one declaration. Callers name selectors and C++ functions; every
// type encoding is derived from the function's type (objc_bridge/encoding.hpp).
//
//   appkit::Ivar<Record*> record_ivar{"record"};
//   objc::Class cls = appkit::register_subclass({
//       .super = appkit::NSObject_class(),
//       .name = "Thing",
//       .methods = {appkit::method<"dealloc">(thing_dealloc), appkit::method<"mouseMoved:">(thing_moved)},
//       .ivars = {record_ivar},
//   });
//   Record* r = record_ivar.of(object);
//
// Registration is not guarded: callers run it once (a function-local static or an
// objc::Once) before any other thread sends the class a message.
#include <cstddef>
#include <initializer_list>

#include "objc_bridge/encoding.hpp"
#include "objc_bridge/runtime.hpp"

namespace appkit {

// A method to add: its selector, implementation and type encoding.
struct MethodDecl {
  objc::Sel sel;
  objc::Imp imp;
  const char* types;
};

// The instance method Name implemented by fn, which takes self and _cmd first.
template <objc::SelName Name, class R, class... A>
MethodDecl method(R (*fn)(objc::Id, objc::Sel, A...)) {
  return {objc::sel<Name>(), objc::imp(fn), objc::method_encoding<R, A...>.c_str()};
}

// An instance variable to add; registration writes its offset to *offset.
struct IvarDecl {
  const char* name;
  std::size_t size;
  std::size_t align;
  const char* types;
  std::ptrdiff_t* offset;
};

// A typed instance variable of the classes that declare it. Its offset is known once a
// class holding it is registered (or bind() found it in a class registered elsewhere).
template <class T>
class Ivar {
 public:
  // Instances come from calloc, which aligns to 16 bytes.
  static_assert(alignof(T) <= 16, "an instance variable may be aligned to 16 bytes at most");

  constexpr explicit Ivar(const char* name) : name_(name) {}
  Ivar(const Ivar&) = delete;
  Ivar& operator=(const Ivar&) = delete;

  operator IvarDecl() {  // NOLINT: implicit on purpose, for register_subclass's list
    return {name_, sizeof(T), alignof(T), objc::ivar_encoding<T>.c_str(), &offset_};
  }
  [[nodiscard]] const char* name() const { return name_; }
  [[nodiscard]] std::ptrdiff_t offset() const { return offset_; }
  // Looks the offset up in cls; false when cls has no instance variable of this name.
  bool bind(objc::Class cls) {
    offset_ = objc::ivar_offset(cls, name_);
    return offset_ >= 0;
  }
  // The variable in object, an instance of a class holding it.
  T& of(objc::Id object) const { return *objc::ivar_at<T>(object, offset_); }

 private:
  const char* name_;
  std::ptrdiff_t offset_ = -1;
};

struct SubclassSpec {
  objc::Class super = nullptr;  // nullptr: a root class (give it an "isa" ivar first)
  const char* name = nullptr;
  // Protocols the runtime knows by these names; an unknown one is passed over.
  std::initializer_list<const char*> protocols = {};
  std::initializer_list<MethodDecl> methods = {};
  std::initializer_list<MethodDecl> class_methods = {};
  std::initializer_list<IvarDecl> ivars = {};
};

// Allocates, fills and registers the class, then writes each ivar's offset (the runtime
// lays the variables out at registration). nullptr when a class of that name is
// registered already: nothing is added and no offset is written.
objc::Class register_subclass(const SubclassSpec& spec);

}  // namespace appkit
