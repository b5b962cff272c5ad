#pragma once
// The shared state of the self-update: the downloaded update that waits to be installed,
// the awake-time instant since which it waits, and whether the user put its offer off.
#include <atomic>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "runtime/mutex.hpp"
#include "updater/updater.hpp"
#include "webview/webview.hpp"

namespace app_updater {

// An instant of the awake-time clock: whole seconds and nanoseconds below 1e9.
struct Instant {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;
  friend auto operator<=>(const Instant&, const Instant&) = default;
};

// The awake-time clock: stands still while the machine sleeps (CLOCK_MONOTONIC on Linux,
// which does not count suspended time).
Instant awake_now();

// Whole seconds from since to now; none when since is later than now.
std::optional<std::int64_t> elapsed_secs(Instant since, Instant now);

// A downloaded update whose signature the updater verified.
struct PendingUpdate {
  updater::Release update;
  std::vector<std::uint8_t> bytes;
};

// The check of the feed that runs now, if any, and the callers that wait for its outcome:
// a check asked for while one runs joins it instead of starting another.
struct CheckFlight {
  using Done = std::function<void(const std::expected<void, updater::Error>&)>;
  std::mutex mutex;  // taken alone, never while another lock of UpdateState is held
  bool running = false;
  std::vector<Done> waiting;
};

// Managed state of the application. Lock order: pending before waiting_since.
struct UpdateState {
  UpdateState() = default;
  // A fresh state with the other's values, so that a built value can be handed to the
  // framework's managed state.
  UpdateState(UpdateState&& other);
  UpdateState& operator=(UpdateState&&) = delete;

  runtime::Mutex<std::optional<Instant>> waiting_since;
  runtime::Mutex<std::optional<PendingUpdate>> pending;
  std::atomic<bool> put_off{false};
  CheckFlight check_flight;  // a moved state starts with no check running
};

// Takes the pending update out of its slot, leaving the slot empty: none when there is no
// state, the lock is poisoned or nothing is pending. Whoever takes the update first
// installs it; a later caller finds the slot empty.
std::optional<PendingUpdate> take_pending_update(const webview::AppHandle& app);

}  // namespace app_updater
