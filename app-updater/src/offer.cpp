/*
 * Works out the update offer from the shared state and the updates store, writes it as compact
 * JSON and broadcasts it to the pages. current_offer copies version and notes under the pending
 * lock, then reads the skipped version from the store outside that lock and checks the put-off
 * flag. publish_offer turns the result into one of the two events. renew_offer clears the put-off
 * flag first, so a check brings a put-off offer back.
 */
#include "app_updater/offer.hpp"

#include "app_updater/update_state.hpp"

namespace app_updater {

// dump() throws on strings that are not valid UTF-8, such as notes carrying stray bytes; the
// caught text becomes the error answer instead of escaping to the caller.
std::expected<std::string, std::string> serialize_update_offer(const UpdateOffer& offer) {
  // An ordered object keeps "version" before "notes".
  nlohmann::ordered_json json;
  json["version"] = offer.version;
  if (offer.notes) json["notes"] = *offer.notes;
  try {
    return json.dump();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

store::Result<std::shared_ptr<store::Store>> open_updates_store(const webview::AppHandle& app) {
  store::StorePlugin* plugin = store::plugin_of(app);
  // Without the store plug-in this is an error, which current_offer treats as no skipped version.
  if (plugin == nullptr) return std::unexpected(store::Error{"the key-value store plug-in is not registered"});
  return plugin->load(kUpdatesStoreFile, store::StoreOptions{.auto_save = std::chrono::milliseconds(100)});
}

std::optional<UpdateOffer> current_offer(const webview::AppHandle& app) {
  UpdateState* state = app.state<UpdateState>();
  if (state == nullptr) return std::nullopt;
  UpdateOffer offer;
  {
    auto pending = state->pending.lock();
    if (pending.poisoned() || !pending->has_value()) return std::nullopt;
    offer.version = (*pending)->update.version;
    offer.notes = (*pending)->update.notes;
  }
  std::optional<std::string> skipped;
  // A store that cannot be opened, a missing key or a value that is not a string leaves skipped
  // empty, so nothing is held back by it.
  if (auto store = open_updates_store(app)) {
    if (auto value = (*store)->get(kSkippedVersionKey); value && value->is_string()) skipped = value->get<std::string>();
  }
  // Tested after the store read; a put-off offer is none whatever the skipped version is.
  if (state->put_off.load()) return std::nullopt;
  // Exact bytes: "v1.5.0" does not skip "1.5.0".
  if (skipped && *skipped == offer.version) return std::nullopt;
  return offer;
}

std::optional<UpdateOffer> publish_offer(const webview::AppHandle& app) {
  std::optional<UpdateOffer> offer = current_offer(app);
  if (offer) {
    // An offer that cannot be serialized sends no event at all, not even a withdrawal, yet is
    // still returned.
    if (auto json = serialize_update_offer(*offer)) (void)app.emit(kUpdateOfferedEvent, *json);
  } else {
    (void)app.emit(kUpdateWithdrawnEvent, "null");
  }
  return offer;
}

std::optional<UpdateOffer> renew_offer(const webview::AppHandle& app) {
  // Without state there is no flag to clear, and publish_offer then finds no offer and broadcasts
  // the withdrawal.
  if (UpdateState* state = app.state<UpdateState>()) state->put_off.store(false);
  return publish_offer(app);
}

}  // namespace app_updater
