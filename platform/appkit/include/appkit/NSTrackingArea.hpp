#pragma once
// A region of a view that reports the pointer entering, moving in and leaving it to its
// owner (which it does not retain).
#include "appkit/types.hpp"

namespace appkit {

objc::Class NSTrackingArea_class();
// -initWithRect:options:owner:userInfo: on an allocated area. nil when the options name no
// kind of report or no activity condition, or the owner is nil.
Id NSTrackingArea_initWithRect(Id area, NSRect rect, NSUInteger options, Id owner, Id user_info);
NSRect NSTrackingArea_rect(Id area);
NSUInteger NSTrackingArea_options(Id area);
Id NSTrackingArea_owner(Id area);
Id NSTrackingArea_userInfo(Id area);

}  // namespace appkit
