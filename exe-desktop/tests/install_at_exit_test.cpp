// The install of a waiting update when the application quits, its race with
// update_install, and the update rows of the dispatcher; the updater's install is a
// recording fake, or the real install into a tree of the test's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "app_updater/check.hpp"
#include "app_updater/commands.hpp"
#include "app_updater/update_state.hpp"
#include "exe_desktop/app.hpp"
#include "exe_desktop/config.hpp"
#include "test_support/temp_dir.hpp"
#include "updater/updater.hpp"
#include "updater_test/feed.hpp"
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
  void pend(const std::string& version, std::vector<std::uint8_t> bytes = {7}) {
    updater::Release release;
    release.version = version;
    ASSERT_TRUE(app_updater::store_pending(app(), {release, std::move(bytes)}, app_updater::awake_now()));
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

// An install tree as the install step makes it: the program and a marker listing the files.
void write_install_tree(const fs::path& tree, const std::string& program) {
  using updater_test::write_text;
  write_text(tree / "bin" / "bladecage", program);
  fs::permissions(tree / "bin" / "bladecage", fs::perms::owner_all);
  write_text(tree / std::string(updater::kInstallTreeMarker),
             "An installed BladeCage.\nfiles:\nbin/bladecage\n" + std::string(updater::kInstallTreeMarker) + "\n");
}

// Every entry below dir with its text ("" for folders).
std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out[e.path().lexically_relative(dir).string()] = e.is_directory() ? "" : updater_test::read_text(e.path());
  return out;
}

// With the real install: an update never replaces a folder that holds other programs'
// files (a shared prefix, with the data folder inside), from "Install and Restart" or at
// exit; a folder of the program's own is replaced.
class RealInstall : public InstallAtExit {
 protected:
  void SetUp() override {
    InstallAtExit::SetUp();
    using updater_test::quote;
    const fs::path& home = test_support::data_home();
    shared_ = home / "prefix";
    own_ = home / "opt" / "bladecage";
    target_ = shared_;
    write_install_tree(shared_, "old program\n");
    updater_test::write_text(shared_ / "bin" / "other-tool", "another program\n");
    updater_test::write_text(shared_ / "share" / "dev.bladecage.desktop" / "updates.json", R"({"skipped_version":"1.4.0"})");
    write_install_tree(own_, "old program\n");
    const fs::path release = home / "release";
    write_install_tree(release, "new program\n");
    updater_test::must("tar --create --gzip --file " + quote(home / "release.tar.gz") +
                       " --transform 's,^\\.,bladecage-1.5.0,S' -C " + quote(release) + " .");
    const std::string text = updater_test::read_text(home / "release.tar.gz");
    archive_.assign(text.begin(), text.end());
    shared_before_ = contents(shared_);
    updater::plugin_of(app())->replace_install([this](const updater::Release&, std::span<const std::uint8_t> bytes) {
      auto done = updater::install_into(target_, bytes);
      std::lock_guard lock(mutex_);
      outcomes_.push_back(done ? "installed" : done.error().message);
      return done;
    });
  }
  std::vector<std::string> outcomes() {
    std::lock_guard lock(mutex_);
    return outcomes_;
  }
  fs::path shared_, own_, target_;  // the shared prefix, a folder of its own, where the install goes
  std::vector<std::uint8_t> archive_;
  std::map<std::string, std::string> shared_before_;
  std::vector<std::string> outcomes_;
};

TEST_F(RealInstall, InstallAndRestartRefusesASharedFolderAndReplacesAFolderOfItsOwn) {
  // Into the shared prefix: the refusal is the answer, nothing changes, no restart.
  pend("1.5.0", archive_);
  auto refused = wt::invoke(app(), "update", "update_install", webview::Json::object());
  ASSERT_TRUE(refused.answered);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, updater::tree_holds_foreign_entry(shared_.string(), "bin/other-tool"));
  EXPECT_FALSE(wt::restart_requested(app()));
  EXPECT_EQ(contents(shared_), shared_before_);

  // Into a folder of its own: installed and restarted.
  target_ = own_;
  pend("1.5.0", archive_);
  auto installed = wt::invoke(app(), "update", "update_install", webview::Json::object(), 300);
  EXPECT_FALSE(installed.answered);
  EXPECT_TRUE(wt::restart_requested(app()));
  EXPECT_EQ(updater_test::read_text(own_ / "bin" / "bladecage"), "new program\n");
  EXPECT_EQ(outcomes().size(), 2u);
}

TEST_F(RealInstall, QuittingKeepsASharedFolderWhole) {
  pend("1.5.0", archive_);
  EXPECT_EQ(wt::stop(app(), 0), 0);
  EXPECT_EQ(outcomes(), std::vector<std::string>{updater::tree_holds_foreign_entry(shared_.string(), "bin/other-tool")});
  EXPECT_EQ(contents(shared_), shared_before_);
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
