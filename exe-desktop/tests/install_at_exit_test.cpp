// The install of a waiting update when the application quits, its race with
// update_install, and the update rows of the dispatcher; the updater's install is a
// recording fake.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app_updater/check.hpp"
#include "app_updater/commands.hpp"
#include "app_updater/update_state.hpp"
#include "exe_desktop/app.hpp"
#include "exe_desktop/config.hpp"
#include "test_support/temp_dir.hpp"
#include "updater/updater.hpp"
#include "webview/testing.hpp"

namespace {

namespace fs = std::filesystem;
namespace wt = webview::testing;

class InstallAtExit : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::empty_data_home();
    ::setenv("CLAUDE_CONFIG_DIR", "/nonexistent-bladecage-test", 1);
    auto built = exe_desktop::make_builder(webview::testing::builder())
                     .build(exe_desktop::build_generated_context(exe_desktop::embedded_asset_store()));
    ASSERT_TRUE(built.has_value()) << built.error().message;
    app_.emplace(std::move(*built));
    ASSERT_TRUE(wt::start(*app_, exe_desktop::on_run_event).has_value());
    updater::plugin_of(app())->replace_install([this](const updater::Release& r, std::span<const std::uint8_t>) {
      std::unique_lock lock(mutex_);
      installed_.push_back(r.version);
      installing_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !hold_; });
      installing_ = false;
      if (fail_) return updater::Result<void>(std::unexpected(updater::Error{"Failed to move the new app into place"}));
      return updater::Result<void>{};
    });
  }
  void TearDown() override {
    if (app_ && !wt::exited(app())) wt::stop(app());
    app_.reset();
  }

  webview::AppHandle app() const { return app_->handle(); }
  app_updater::UpdateState& state() const { return *app().state<app_updater::UpdateState>(); }
  void pend(const std::string& version) {
    updater::Release release;
    release.version = version;
    ASSERT_TRUE(app_updater::store_pending(app(), {release, {7}}, app_updater::awake_now()));
  }
  std::vector<std::string> installed() {
    std::lock_guard lock(mutex_);
    return installed_;
  }

  std::optional<webview::App> app_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> installed_;
  bool hold_ = false, installing_ = false, fail_ = false;
};

TEST_F(InstallAtExit, QuittingInstallsTheWaitingUpdateEvenWhenSkippedAndWithoutRelaunching) {
  pend("1.5.0");
  ASSERT_TRUE(app_updater::update_skip(app()));
  app_updater::update_put_off(app());
  EXPECT_EQ(wt::stop(app(), 0), 0);
  EXPECT_EQ(installed(), std::vector<std::string>{"1.5.0"});
  EXPECT_FALSE(state().pending.lock()->has_value());
  EXPECT_FALSE(wt::restart_requested(app()));
}

TEST_F(InstallAtExit, QuittingWithNothingWaitingInstallsNothing) {
  EXPECT_EQ(wt::stop(app(), 3), 3);
  EXPECT_TRUE(installed().empty());
}

TEST_F(InstallAtExit, APoisonedSlotInstallsNothing) {
  pend("1.5.0");
  state().pending.poison();
  wt::stop(app());
  EXPECT_TRUE(installed().empty());
}

TEST_F(InstallAtExit, AFailedInstallAtExitIsSilent) {
  pend("1.5.0");
  fail_ = true;
  EXPECT_EQ(wt::stop(app(), 0), 0);
  EXPECT_EQ(installed(), std::vector<std::string>{"1.5.0"});
}

TEST_F(InstallAtExit, AnUpdateTakenOutByUpdateInstallIsNotInstalledASecondTime) {
  pend("1.5.0");
  hold_ = true;
  // update_install runs as a task: it takes the update out and installs it without a lock.
  std::thread invoke([&] { (void)wt::invoke(app(), "update", "update_install", webview::Json::object(), 50); });
  {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(10), [&] { return installing_; }));
  }
  // Quitting meanwhile: the lock is free, the slot empty.
  EXPECT_FALSE(state().pending.lock()->has_value());
  wt::stop(app());
  {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  invoke.join();
  EXPECT_EQ(installed(), std::vector<std::string>{"1.5.0"});
}

TEST_F(InstallAtExit, AfterTheInstallAtExitUpdateInstallFindsNothing) {
  pend("1.5.0");
  wt::stop(app());
  EXPECT_EQ(app_updater::update_install(app()).error(), "no version waits to be installed");
  EXPECT_EQ(installed(), std::vector<std::string>{"1.5.0"});
}

TEST_F(InstallAtExit, DispatcherRoutesTheUpdateCommands) {
  struct Case {
    const char* command;
    bool ok;
    const char* text;
  };
  const Case cases[] = {
      {"update_offer_read", true, "null"},
      {"update_window_open", true, "null"},
      {"update_put_off", true, "null"},
      {"update_skip", true, "null"},
      {"update_install", false, "no version waits to be installed"},  // a task
      {"update_Skip", false, "Command update_Skip not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto answer = wt::invoke(app(), "tray", c.command, webview::Json::object());
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.text, c.text);
  }
  state().put_off.store(false);  // put off by the row above
  pend("1.5.1");
  auto offer = wt::invoke(app(), "update", "update_offer_read", webview::Json::object());
  EXPECT_EQ(offer.text, R"({"version":"1.5.1"})");
  // A successful install answers nothing: the application restarts.
  auto install = wt::invoke(app(), "update", "update_install", webview::Json::object(), 300);
  EXPECT_FALSE(install.answered);
  EXPECT_TRUE(wt::restart_requested(app()));
  EXPECT_EQ(installed(), std::vector<std::string>{"1.5.1"});
}

}  // namespace
