#pragma once
// Control of the in-memory tray icons of the testing backend.
#include <optional>
#include <string_view>

#include "webview/tray.hpp"

namespace webview::testing {

struct TrayState {
  bool exists = false;
  std::optional<Icon> icon;   // the image as last set
  bool icon_as_template = false;
  int image_sets = 0;         // how many times an image was set, the first one included
};

// The state of the icon with this id, as the main thread sees it after the posted work ran
// (call drain first when other threads changed it).
TrayState tray_state(const AppHandle& app, std::string_view id);
// Gives an event to the icon's handler on the main thread, as the tray would.
void tray_event(const AppHandle& app, const TrayIconEvent& event);

}  // namespace webview::testing
