/*
 * Runs the background update cycle: sleep, check through the shared check flight, republish the
 * offer, and remind the user once a pending update has waited a week of awake time. Sleeping, the
 * clock, the check and the notification all go through UpdateLoopHooks, so tests can swap them.
 * real_update_loop_hooks wires in nanosleep, CLOCK_MONOTONIC, run_check_and_wait and the
 * notification plug-in. A reminder resets waiting_since, so the next one can come only a further
 * week later.
 */
#include "app_updater/update_loop.hpp"

#include <cerrno>
#include <ctime>
#include <limits>

#include "app_updater/check.hpp"
#include "app_updater/offer.hpp"
#include "notification/notification.hpp"

namespace app_updater {
namespace {

// Sleeps the whole time, also when a signal interrupts the sleep.
void sleep_for(std::chrono::seconds duration) {
  timespec left{static_cast<time_t>(duration.count()), 0};
  // When interrupted, nanosleep writes the remaining time back into left, so each retry sleeps
  // only what is left; any other error ends the sleep early.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Runs the check on a check thread of its own, or joins the one that runs, and waits.
std::expected<void, updater::Error> check_and_wait(const webview::AppHandle& app) {
  // Going through run_check_and_wait means a check the user started from the window is joined
  // rather than run twice.
  return run_check_and_wait(app, [](const webview::AppHandle& a) { return check_and_download(a); });
}

void weekly_reminder(const webview::AppHandle& app, const UpdateLoopHooks& hooks, const UpdateOffer& offer) {
  UpdateState* state = app.state<UpdateState>();
  if (state == nullptr) return;
  // The waiting lock is held through the comparison, the reset and the notification.
  auto waiting = state->waiting_since.lock();
  if (waiting.poisoned() || !waiting->has_value()) return;
  // An instant later than now gives none and so no reminder. Example: waiting since 100 s and now
  // 604,900 s gives 604,800, which reaches the threshold.
  auto elapsed = elapsed_secs(**waiting, hooks.now());
  if (!elapsed || *elapsed < kReminderAfterSecs) return;
  *waiting = hooks.now();
  // Sent with the lock held, so that two reminders cannot race for one week.
  hooks.notify(app, std::string(kReminderTitle), reminder_body(offer.version));
}

}  // namespace

std::string reminder_body(std::string_view version) {
  return "Version " + std::string(version) + " has been waiting a week. Quit BladeCage, or install it from the Tray.";
}

std::uint32_t next_pass(std::uint32_t counter) {
  // Saturates at 4,294,967,295 instead of wrapping to zero, which would bring the 60 s first delay
  // back.
  return counter == std::numeric_limits<std::uint32_t>::max() ? counter : counter + 1;
}

UpdateLoopHooks real_update_loop_hooks() {
  return UpdateLoopHooks{
      .sleep = sleep_for,
      .now = awake_now,
      .check = check_and_wait,
      .notify =
          [](const webview::AppHandle& app, const std::string& title, const std::string& body) {
            (void)notification::Builder(app).title(title).body(body).show();
          },
  };
}

void update_pass(const webview::AppHandle& app, const UpdateLoopHooks& hooks) {
  (void)hooks.check(app);
  // The check's outcome is ignored; the offer is renewed either way, which also clears put_off on
  // every pass.
  auto offer = renew_offer(app);
  // No offer here means nothing is pending or the pending version is skipped, since put_off was
  // just cleared.
  if (app.state<UpdateState>() == nullptr || !offer) return;
  weekly_reminder(app, hooks, *offer);
}

void update_loop_with(const webview::AppHandle& app, const UpdateLoopHooks& hooks) {
  std::uint32_t counter = 0;
  for (;;) {
    // The counter is advanced only after the sleep, so just the first sleep is 60 s and every
    // later one 86,400 s.
    hooks.sleep(counter == 0 ? kFirstCheckDelay : kCheckInterval);
    counter = next_pass(counter);
    update_pass(app, hooks);
  }
}

void update_loop(webview::AppHandle app) { update_loop_with(app, real_update_loop_hooks()); }

}  // namespace app_updater
