#pragma once
// BladeDetailsPanelEvents: the delegate of the blade-details panel, which hands the panel's
// mouse messages to four handler slots.
#include <functional>

#include "objc_bridge/runtime.hpp"

namespace app_indicator {

using PanelEventHandler = std::function<void(objc::Id event)>;  // the event is borrowed

// The record in the instance variable "ivars": four slots, each empty or one handler.
struct PanelEventHandlers {
  PanelEventHandler mouse_entered;
  PanelEventHandler mouse_exited;
  PanelEventHandler mouse_moved;
  PanelEventHandler cursor_update;
};

enum class PanelEventSlot { MouseEntered, MouseExited, MouseMoved, CursorUpdate };

// The class, registered on first use; a taken name ends the process.
objc::Class blade_details_panel_events_class();
// A new events object (one reference) with four empty slots. A nil from init ends the
// process.
objc::Id BladeDetailsPanelEvents_new();
// Stores handler in slot, destroying what the slot held.
void BladeDetailsPanelEvents_set(objc::Id events, PanelEventSlot slot, PanelEventHandler handler);

}  // namespace app_indicator
