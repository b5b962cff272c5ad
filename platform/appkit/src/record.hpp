#pragma once
// Each class of the subset keeps its C++ state in one instance variable that points to a
// record, made in its initialiser (or its constructor function) and deleted in dealloc.
#include <cstdio>
#include <cstdlib>

#include "objc_bridge/runtime.hpp"

namespace appkit::detail {

// Registers a class with one record ivar; `add` adds the methods. Ends the process when
// the name is taken: every class of the subset is registered once, by this layer.
objc::Class make_class(objc::Class super, const char* name, bool with_record, void (*add)(objc::Class));

template <class T>
T* record(objc::Id object, std::ptrdiff_t offset) {
  return *objc::ivar_at<T*>(object, offset);
}

template <class T>
void set_record(objc::Id object, std::ptrdiff_t offset, T* value) {
  *objc::ivar_at<T*>(object, offset) = value;
}

[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "appkit: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace appkit::detail
