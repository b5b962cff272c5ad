/*
 * Reads the awake-time clock, measures whole seconds between two instants, builds a state from
 * another one's values, and takes the pending update out of the shared slot.
 */
#include "app_updater/update_state.hpp"

#include <ctime>
#include <utility>

namespace app_updater {

Instant awake_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return Instant{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

std::optional<std::int64_t> elapsed_secs(Instant since, Instant now) {
  if (now < since) return std::nullopt;
  std::int64_t secs = now.secs - since.secs;
  // Borrows a second when the nanoseconds fall short: from {5, 900000000} to {7, 100000000} is 1
  // s, not 2.
  if (now.nanos < since.nanos) --secs;
  return secs;
}

// Each lock of other is taken in turn and released at the end of its own initializer; check_flight
// is left default.
UpdateState::UpdateState(UpdateState&& other)
    : waiting_since(std::move(*other.waiting_since.lock())),
      pending(std::move(*other.pending.lock())),
      put_off(other.put_off.load()) {}

std::optional<PendingUpdate> take_pending_update(const webview::AppHandle& app) {
  UpdateState* state = app.state<UpdateState>();
  if (state == nullptr) return std::nullopt;
  auto pending = state->pending.lock();
  if (pending.poisoned()) return std::nullopt;
  // exchange empties the slot while the lock is held, so only one caller gets the update.
  return std::exchange(*pending, std::nullopt);
}

}  // namespace app_updater
