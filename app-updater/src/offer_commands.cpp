// update_skip, update_put_off and update_offer_read.
#include "app_updater/commands.hpp"
#include "app_updater/offer.hpp"
#include "app_updater/update_state.hpp"

namespace app_updater {

CommandResult update_skip(const webview::AppHandle& app) {
  std::optional<std::string> version;
  if (UpdateState* state = app.state<UpdateState>()) {
    auto pending = state->pending.lock();
    if (!pending.poisoned() && pending->has_value()) version = (*pending)->update.version;
  }
  // The store is used without the pending lock: a check may replace the pending update
  // meanwhile, and the version recorded is the one that was pending when the skip began.
  if (version) {
    auto store = open_updates_store(app);
    if (!store) return std::unexpected(store.error().message);
    (*store)->set(std::string(kSkippedVersionKey), webview::Json(*version));
    // Saved at once (which also cancels the armed auto-save). On failure the value stays
    // in the open store, so the offer already treats the version as skipped and the
    // save at exit writes it.
    if (auto saved = (*store)->save(); !saved) return std::unexpected(saved.error().message);
  }
  publish_offer(app);
  hide_update_window(app);
  return {};
}

void update_put_off(const webview::AppHandle& app) {
  if (UpdateState* state = app.state<UpdateState>()) state->put_off.store(true);
  publish_offer(app);
  hide_update_window(app);
}

std::string update_offer_read(const webview::AppHandle& app) {
  auto offer = current_offer(app);
  if (!offer) return "null";
  auto json = serialize_update_offer(*offer);
  // An offer that cannot be written reads as none rather than as a failure.
  return json ? *json : "null";
}

}  // namespace app_updater
