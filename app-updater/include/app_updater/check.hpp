#pragma once
// Check and download: asks the release feed for a newer version and keeps a verified
// download of it as the pending update.
#include <expected>
#include <functional>

#include "app_updater/update_state.hpp"
#include "updater/updater.hpp"
#include "webview/webview.hpp"

namespace app_updater {

// Builds an updater from the plug-in's settings, checks, and, when a newer version is not
// already waiting, downloads and verifies it and stores it as the pending update (setting
// waiting_since to now). Blocks the calling thread during the check and the download;
// holds no lock of UpdateState meanwhile. The result does not say whether anything was
// downloaded: the offer tells.
std::expected<void, updater::Error> check_and_download(const webview::AppHandle& app);

// The same with the awake-time clock handed in (tests).
std::expected<void, updater::Error> check_and_download(const webview::AppHandle& app,
                                                       const std::function<Instant()>& now);

using CheckOutcome = std::expected<void, updater::Error>;
using CheckFn = std::function<CheckOutcome(const webview::AppHandle&)>;
using CheckDone = std::function<void(const CheckOutcome&)>;

// Runs check on a thread of its own, off the task runtime's pool, so that a feed that
// answers slowly never holds a worker that the page commands need. While a check runs, a
// later call joins it instead of starting another (its check is not run): every caller's
// done gets the outcome of the running check, on that check's thread, once it ends.
// Without UpdateState each call runs its own check. When no thread can be started, done
// is called at once with that failure.
void run_check(const webview::AppHandle& app, CheckFn check, CheckDone done);

// run_check, the calling thread waiting for the outcome (the update thread).
CheckOutcome run_check_and_wait(const webview::AppHandle& app, CheckFn check);

// Stores a verified download as the pending update and restarts the week of the reminder
// (the store steps of the check). Answers whether it was stored.
bool store_pending(const webview::AppHandle& app, PendingUpdate update, Instant now);

}  // namespace app_updater
