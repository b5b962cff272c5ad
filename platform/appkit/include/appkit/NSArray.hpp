#pragma once
// An immutable array of objects, each retained while it is held.
#include <vector>

#include "appkit/types.hpp"

namespace appkit {

objc::Class NSArray_class();
// A new array (one reference) holding the objects.
Id NSArray_withObjects(const std::vector<Id>& objects);
NSUInteger NSArray_count(Id array);
Id NSArray_objectAtIndex(Id array, NSUInteger index);  // raises for an index past the end

}  // namespace appkit
