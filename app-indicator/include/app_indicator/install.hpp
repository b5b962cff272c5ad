#pragma once
// The two floating panels. Both run on the main thread, from the setup hook, once.
#include "webview/webview.hpp"

namespace app_indicator {

// Turns `indicator` into an IndicatorPanel: level 4, non-activating, on every desktop and
// beside full-screen windows. Every failure is dropped.
void install_indicator_panel(const webview::WebviewWindow& window);

// Turns `blade-details` into a BladeDetailsPanel with a tracking area whose enter and exit
// reach the hover controller through a BladeDetailsPanelEvents delegate; then the same
// settings as the indicator. Failures are dropped, except being off the main thread,
// which ends the process with "Must be on main thread".
void install_blade_details_panel(const webview::AppHandle& app, const webview::WebviewWindow& window);

}  // namespace app_indicator
