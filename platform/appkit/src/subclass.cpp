#include "appkit/subclass.hpp"

namespace appkit {

objc::Class register_subclass(const SubclassSpec& spec) {
  objc::Class cls = objc::allocate_class_pair(spec.super, spec.name);
  if (cls == nullptr) return nullptr;
  for (const char* protocol : spec.protocols) objc::add_protocol(cls, protocol);
  for (const MethodDecl& m : spec.methods) objc::add_method(cls, m.sel, m.imp, m.types);
  for (const MethodDecl& m : spec.class_methods) objc::add_class_method(cls, m.sel, m.imp, m.types);
  for (const IvarDecl& v : spec.ivars) objc::add_ivar(cls, v.name, v.size, v.align, v.types);
  objc::register_class_pair(cls);
  for (const IvarDecl& v : spec.ivars) *v.offset = objc::ivar_offset(cls, v.name);
  return cls;
}

}  // namespace appkit
