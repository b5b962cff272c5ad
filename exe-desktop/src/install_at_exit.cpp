#include "exe_desktop/install_at_exit.hpp"

#include <optional>

#include "app_updater/update_state.hpp"
#include "updater/updater.hpp"

namespace exe_desktop {

void install_at_exit(const webview::AppHandle& app) {
  std::optional<app_updater::PendingUpdate> taken = app_updater::take_pending_update(app);
  if (!taken) return;
  // The outcome is dropped: a failed install leaves the installed version as it was, and
  // the next run checks again.
  (void)updater::install(app, taken->update, taken->bytes);
}

}  // namespace exe_desktop
