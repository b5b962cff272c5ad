#include "app_updater/check.hpp"

#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/thread.hpp"

namespace app_updater {
namespace {

CheckOutcome run_guarded(const CheckFn& check, const webview::AppHandle& app) {
  try {
    return check(app);
  } catch (const std::exception& e) {
    return std::unexpected(updater::Error{e.what()});
  }
}

// Hands the outcome to every caller that waits for the flight and ends the flight: a call
// that comes after this starts a new check.
void land(CheckFlight& flight, const CheckOutcome& outcome) {
  std::vector<CheckFlight::Done> waiting;
  {
    std::lock_guard lock(flight.mutex);
    waiting.swap(flight.waiting);
    flight.running = false;
  }
  for (const auto& done : waiting) done(outcome);
}

}  // namespace

void run_check(const webview::AppHandle& app, CheckFn check, CheckDone done) {
  UpdateState* state = app.state<UpdateState>();
  if (state == nullptr) {
    auto started = runtime::spawn_thread({.name = "update-check", .stack_size = 0, .detached = true},
                                         [app, check = std::move(check), done] { done(run_guarded(check, app)); });
    if (!started)
      done(std::unexpected(updater::Error{"the update check could not be started: " + started.error().message()}));
    return;
  }
  CheckFlight& flight = state->check_flight;
  {
    std::lock_guard lock(flight.mutex);
    flight.waiting.push_back(std::move(done));
    if (flight.running) return;  // joined the check that runs
    flight.running = true;
  }
  // The state lives as long as the application, which every check's handle keeps.
  auto started = runtime::spawn_thread({.name = "update-check", .stack_size = 0, .detached = true},
                                       [app, check = std::move(check), &flight] { land(flight, run_guarded(check, app)); });
  if (!started)
    land(flight, std::unexpected(updater::Error{"the update check could not be started: " + started.error().message()}));
}

CheckOutcome run_check_and_wait(const webview::AppHandle& app, CheckFn check) {
  auto landed = std::make_shared<std::promise<CheckOutcome>>();
  auto outcome = landed->get_future();
  run_check(app, std::move(check), [landed](const CheckOutcome& result) { landed->set_value(result); });
  return outcome.get();
}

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
