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

// Stores a verified download as the pending update and restarts the week of the reminder
// (the store steps of the check). Answers whether it was stored.
bool store_pending(const webview::AppHandle& app, PendingUpdate update, Instant now);

}  // namespace app_updater
