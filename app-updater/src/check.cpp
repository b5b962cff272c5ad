#include "app_updater/check.hpp"

namespace app_updater {

bool store_pending(const webview::AppHandle& app, PendingUpdate update, Instant now) {
  UpdateState* state = app.state<UpdateState>();
  if (state == nullptr) return false;
  auto pending = state->pending.lock();
  if (pending.poisoned()) return false;
  // The old record and its bytes are released here, under the lock, as they are replaced.
  *pending = std::move(update);
  auto waiting = state->waiting_since.lock();
  if (!waiting.poisoned()) *waiting = now;
  return true;
}

std::expected<void, updater::Error> check_and_download(const webview::AppHandle& app,
                                                       const std::function<Instant()>& now) {
  std::optional<updater::Release> release;
  {
    auto built = updater::updater_for(app);
    if (!built) return std::unexpected(built.error());
    auto checked = built->check();
    if (!checked) return std::unexpected(checked.error());
    if (!*checked) return {};
    release = std::move(**checked);
  }  // the updater is released here; the record holds what the download needs

  if (UpdateState* state = app.state<UpdateState>()) {
    std::optional<std::string> waiting_version;
    {
      auto pending = state->pending.lock();
      if (!pending.poisoned() && pending->has_value()) waiting_version = (*pending)->update.version;
    }
    if (waiting_version && *waiting_version == release->version) return {};
  }

  auto bytes = updater::download(*release);
  if (!bytes) return std::unexpected(bytes.error());
  store_pending(app, PendingUpdate{std::move(*release), std::move(*bytes)}, now());
  return {};
}

std::expected<void, updater::Error> check_and_download(const webview::AppHandle& app) {
  return check_and_download(app, awake_now);
}

}  // namespace app_updater
