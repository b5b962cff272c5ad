#pragma once
// Views: frame and bounds, flipped or not, subviews, autoresizing, tracking areas and
// point conversion. A view passes the mouse messages it gets on to its next responder
// (its superview, or the window for a content view).
#include "appkit/types.hpp"

namespace appkit {

objc::Class NSView_class();
Id NSView_initWithFrame(Id view, NSRect frame);
NSRect NSView_frame(Id view);
NSRect NSView_bounds(Id view);
void NSView_setFrameSize(Id view, NSSize size);  // resizes the subviews by their masks
bool NSView_isFlipped(Id view);
Id NSView_subviews(Id view);  // an NSArray, valid until the subviews change
void NSView_addSubview(Id view, Id subview);
Id NSView_superview(Id view);
Id NSView_window(Id view);
NSUInteger NSView_autoresizingMask(Id view);
void NSView_setAutoresizingMask(Id view, NSUInteger mask);
void NSView_addTrackingArea(Id view, Id area);  // retains it
void NSView_removeTrackingArea(Id view, Id area);
Id NSView_trackingAreas(Id view);  // an NSArray, valid until the areas change
// -convertPoint:fromView: (nil: from the window's coordinates).
NSPoint NSView_convertPointFromView(Id view, NSPoint point, Id from);

}  // namespace appkit
