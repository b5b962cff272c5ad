// The update window's shared operations and update_window_open.
#include "app_updater/commands.hpp"

namespace app_updater {

// Looks the window up by its label on every call; when no such window exists the answer is none.
std::optional<webview::WebviewWindow> find_update_window(const webview::AppHandle& app) {
  return app.get_webview_window(kUpdateWindowLabel);
}

void hide_update_window(const webview::AppHandle& app) {
  // Both a missing window and a failed hide are ignored.
  if (auto window = find_update_window(app)) (void)window->hide();
}

// Centres, shows and focuses in that order, stopping at the first failure with its message; a
// missing window answers kUpdateWindowMissing.
CommandResult update_window_open(const webview::AppHandle& app) {
  auto window = find_update_window(app);
  if (!window) return std::unexpected(std::string(kUpdateWindowMissing));
  if (auto centred = window->center(); !centred) return std::unexpected(centred.error().message);
  if (auto shown = window->show(); !shown) return std::unexpected(shown.error().message);
  if (auto focused = window->set_focus(); !focused) return std::unexpected(focused.error().message);
  return {};
}

}  // namespace app_updater
