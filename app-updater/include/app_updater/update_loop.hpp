#pragma once
// The update thread: checks 60 s after start and then 86,400 s after the end of each
// pass, publishes the offer after every check, and reminds the user with a desktop
// notification when a downloaded update has waited a week of awake time.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "app_updater/update_state.hpp"
#include "updater/updater.hpp"
#include "webview/webview.hpp"

namespace app_updater {

inline constexpr std::chrono::seconds kFirstCheckDelay{60};
inline constexpr std::chrono::seconds kCheckInterval{86'400};
inline constexpr std::int64_t kReminderAfterSecs = 604'800;  // one week of awake time
inline constexpr std::string_view kReminderTitle = "A new version of BladeCage is ready";

// "Version {v} has been waiting a week. Quit BladeCage, or install it from the Tray."
std::string reminder_body(std::string_view version);

// What the loop is handed: how to sleep, the awake-time clock, the check and the
// notification. update_loop uses the real ones.
struct UpdateLoopHooks {
  std::function<void(std::chrono::seconds)> sleep;
  std::function<Instant()> now;
  std::function<std::expected<void, updater::Error>(const webview::AppHandle&)> check;
  std::function<void(const webview::AppHandle&, const std::string& title, const std::string& body)> notify;
};

UpdateLoopHooks real_update_loop_hooks();

// Adds one to the pass counter, staying at its maximum.
std::uint32_t next_pass(std::uint32_t counter);

// The body of the update thread. Never returns.
[[noreturn]] void update_loop(webview::AppHandle app);

// The loop with its hooks handed in; returns only by an exception out of a hook (tests
// end it that way).
[[noreturn]] void update_loop_with(const webview::AppHandle& app, const UpdateLoopHooks& hooks);

// One pass after its sleep: check, renew the offer, weekly reminder.
void update_pass(const webview::AppHandle& app, const UpdateLoopHooks& hooks);

}  // namespace app_updater
