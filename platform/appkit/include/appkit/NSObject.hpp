#pragma once
// The root class: reference counts, alloc/init/dealloc, respondsToSelector:.
#include "appkit/types.hpp"

namespace appkit {

objc::Class NSObject_class();
// +alloc on any class of the NSObject family (one reference, zero-filled).
Id NSObject_alloc(objc::Class cls);
Id NSObject_init(Id object);
Id NSObject_retain(Id object);    // answers the object; nil stays nil
void NSObject_release(Id object); // the last release sends dealloc
NSUInteger NSObject_retainCount(Id object);
bool NSObject_respondsToSelector(Id object, objc::Sel sel);

}  // namespace appkit
