#pragma once
// The records of views and tracking areas, shared with the window's pointer dispatch.
#include <vector>

#include "appkit/types.hpp"

namespace appkit::detail {

struct AreaRecord {
  NSRect rect;
  NSUInteger options = 0;
  Id owner = nullptr;      // not retained
  Id user_info = nullptr;  // retained
  bool inside = false;     // the pointer is in the area (as last reported)
};

struct ViewRecord {
  NSRect frame;
  Id superview = nullptr;  // not retained
  Id window = nullptr;     // not retained; set on a window's content view only
  std::vector<Id> subviews;  // retained
  std::vector<Id> areas;     // retained
  Id subviews_array = nullptr;
  Id areas_array = nullptr;
  NSUInteger autoresizing_mask = 0;
};

ViewRecord* view_record_of(Id view);
AreaRecord* area_record_of(Id area);
void set_view_window(Id view, Id window);

}  // namespace appkit::detail
