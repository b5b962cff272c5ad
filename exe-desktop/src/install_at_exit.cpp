#include "exe_desktop/install_at_exit.hpp"

#include <optional>
#include <utility>

#include "app_updater/update_state.hpp"
#include "updater/updater.hpp"

namespace exe_desktop {

void install_at_exit(const webview::AppHandle& app) {
  auto* state = app.state<app_updater::UpdateState>();
  if (state == nullptr) return;
  std::optional<app_updater::PendingUpdate> taken;
  {
    auto pending = state->pending.lock();
    if (pending.poisoned()) return;
    taken = std::exchange(*pending, std::nullopt);
  }
  if (!taken) return;
  // The outcome is dropped: a failed install leaves the installed version as it was, and
  // the next run checks again.
  (void)updater::install(app, taken->update, taken->bytes);
}

}  // namespace exe_desktop
