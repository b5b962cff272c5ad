#pragma once
// The update offer: what the pages and the menu-bar icon learn about a waiting update,
// computed afresh from the pending update, the put-off flag and the skipped version kept
// in "updates.json".
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.hpp"
#include "webview/webview.hpp"

namespace app_updater {

inline constexpr std::string_view kUpdateOfferedEvent = "update-offered";
inline constexpr std::string_view kUpdateWithdrawnEvent = "update-withdrawn";
inline constexpr std::string_view kUpdatesStoreFile = "updates.json";
inline constexpr std::string_view kSkippedVersionKey = "skipped_version";

struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

// {"version":"…","notes":"…"}, compact, "notes" left out when absent; or the writer's error.
std::expected<std::string, std::string> serialize_update_offer(const UpdateOffer& offer);

// The open store of "updates.json" (opened on first use, shared afterwards).
store::Result<std::shared_ptr<store::Store>> open_updates_store(const webview::AppHandle& app);

// The offer, or none: no state, a poisoned lock, nothing pending, put off, or the pending
// version skipped (exact bytes).
std::optional<UpdateOffer> current_offer(const webview::AppHandle& app);

// Broadcasts "update-offered" with the offer or "update-withdrawn" with null; failures
// are dropped. Answers the offer it worked out (current_offer), broadcast or not.
std::optional<UpdateOffer> publish_offer(const webview::AppHandle& app);

// Clears put_off, then publish_offer; answers its offer.
std::optional<UpdateOffer> renew_offer(const webview::AppHandle& app);

}  // namespace app_updater
