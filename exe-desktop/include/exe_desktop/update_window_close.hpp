#pragma once
// The `update` window hides instead of closing, so that the window created at start
// can be opened again later.
#include "webview/webview.hpp"

namespace exe_desktop {

// A listener of the `update` window's events: on a close request it keeps the window
// (prevents the close) and hides it; a failure to hide is dropped. Every other event
// does nothing. Runs on the main thread.
void hide_update_window_on_close(const webview::WebviewWindow& update, const webview::WindowEvent& event);

}  // namespace exe_desktop
