#pragma once
// Each class of the subset keeps its C++ state in one instance variable, "record", that
// points to a record made in its initialiser (or its constructor function) and deleted in
// dealloc.
#include <cstdio>
#include <cstdlib>

#include "appkit/subclass.hpp"
#include "objc_bridge/runtime.hpp"

namespace appkit::detail {

[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "appkit: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// Registers a class of the subset. Ends the process when the name is taken: every class
// of the subset is registered once, by this layer.
inline objc::Class register_class(const SubclassSpec& spec) {
  objc::Class cls = register_subclass(spec);
  if (cls == nullptr) broken("a class of this name exists already");
  return cls;
}

}  // namespace appkit::detail
