/*
 * Builds a test application on the testing backend with the updater and notification plug-ins, and
 * optionally the store plug-in and UpdateState. It also records every offer and withdrawal event
 * the application broadcasts. Tests seed a pending update with set_pending and a skipped version
 * with skip, then read the broadcasts with published or last. A mutex guards the recorder so it
 * can be read while events are added.
 */
#pragma once
// An application on the testing backend with the three update plug-ins and UpdateState,
// its data folder named after the temporary folder it is given (applications given the
// same folder share their data); and a recorder of the offer events.
#include <gtest/gtest.h>

#include <mutex>

#include "app_updater/offer.hpp"
#include "app_updater/update_state.hpp"
#include "notification/notification.hpp"
#include "store/store.hpp"
#include "test_support/test_app.hpp"
#include "updater/updater.hpp"
#include "updater_test/feed.hpp"
#include "webview/testing.hpp"

namespace app_updater_test {

using webview::Json;

struct Published {
  std::string event;
  std::string payload;
};

class UpdateApp {
 public:
  // Passing with_state or with_store as false builds the application without UpdateState or
  // without the store plug-in, for tests of those cases.
  explicit UpdateApp(const updater_test::TempDir& dir, Json updater_settings = Json::object(),
                     bool with_state = true, bool with_store = true) {
    // The data folders' home is one per process, so the folder given names the application.
    const std::string identifier = "dev.test.updates." + dir.path().filename().string();
    data_dir_ = test_support::data_home() / identifier;
    webview::Context ctx = test_support::test_context({}, identifier);
    ctx.package.name = "BladeCage";
    ctx.package.version = "1.0.0";
    ctx.config.product_name = "BladeCage";
    ctx.config.plugins["updater"] = std::move(updater_settings);
    webview::Builder builder = webview::testing::builder();
    builder.plugin(updater::make_plugin()).plugin(notification::make_plugin());
    if (with_store) builder.plugin(store::make_plugin());
    app_.emplace(std::move(ctx), std::move(builder));
    // A fresh state is handed over through UpdateState's move constructor.
    if (with_state) handle().manage(app_updater::UpdateState{});
    for (auto event : {app_updater::kUpdateOfferedEvent, app_updater::kUpdateWithdrawnEvent})
      handle().listen(std::string(event), [this, event](std::string_view payload) {
        std::lock_guard lock(mutex_);
        published_.push_back({std::string(event), std::string(payload)});
      });
  }

  [[nodiscard]] webview::AppHandle handle() const { return *app_->handle; }
  // Dereferences without a check, so it is only for applications built with state.
  app_updater::UpdateState& state() const { return *handle().state<app_updater::UpdateState>(); }
  [[nodiscard]] const std::filesystem::path& data_dir() const { return data_dir_; }

  // Writes straight into the pending slot and leaves waiting_since untouched.
  void set_pending(const std::string& version, std::optional<std::string> notes = std::nullopt,
                   std::vector<std::uint8_t> bytes = {1, 2, 3}) const {
    updater::Release release;
    release.version = version;
    release.notes = std::move(notes);
    *state().pending.lock() = app_updater::PendingUpdate{release, std::move(bytes)};
  }
  // Sets the value in the open store without saving it; current_offer reads that same open store,
  // so the skip counts at once.
  void skip(const Json& value) const {
    auto s = app_updater::open_updates_store(handle());
    (*s)->set(std::string(app_updater::kSkippedVersionKey), value);
  }
  std::vector<Published> published() const {
    std::lock_guard lock(mutex_);
    return published_;
  }
  std::optional<Published> last() const {
    std::lock_guard lock(mutex_);
    if (published_.empty()) return std::nullopt;
    return published_.back();
  }

 private:
  std::optional<test_support::TestApp> app_;
  std::filesystem::path data_dir_;
  mutable std::mutex mutex_;
  std::vector<Published> published_;
};

}  // namespace app_updater_test
