#pragma once
// Mouse events as the tracking areas send them.
#include "appkit/types.hpp"

namespace appkit {

objc::Class NSEvent_class();
// A new event (one reference): type, location in window coordinates (origin at the
// bottom left), the tracking area it belongs to (may be nil) and a time in seconds.
Id NSEvent_mouse(NSUInteger type, NSPoint location_in_window, Id tracking_area, double timestamp);
NSUInteger NSEvent_type(Id event);
NSPoint NSEvent_locationInWindow(Id event);
Id NSEvent_trackingArea(Id event);
double NSEvent_timestamp(Id event);

}  // namespace appkit
