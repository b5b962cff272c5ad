/*
 * Keeps the update window alive on close: the close request is cancelled and the window only
 * hidden.
 */
#include "exe_desktop/update_window_close.hpp"

namespace exe_desktop {

void hide_update_window_on_close(const webview::WebviewWindow& update, const webview::WindowEvent& event) {
  if (event.kind != webview::WindowEventKind::CloseRequested) return;
  event.prevent_close();
  (void)update.hide();
}

}  // namespace exe_desktop
