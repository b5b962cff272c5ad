// The update commands on the testing backend, with the updater's check and install
// replaced where the network or a real install tree is not the point.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app_updater/check.hpp"
#include "app_updater/commands.hpp"
#include "app_updater/offer.hpp"
#include "app_updater/update_state.hpp"
#include "runtime/pool.hpp"
#include "store/store.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_app.hpp"
#include "updater/updater.hpp"
#include "webview/testing.hpp"

namespace {

namespace fs = std::filesystem;
namespace wt = webview::testing;
using app_updater::UpdateState;

webview::WindowConfig window(const std::string& label, bool visible) {
  webview::WindowConfig c = test_support::window_config(label, 480, 420);
  c.visible = visible;
  return c;
}

// What the fake install was given.
struct Installs {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> calls;
  std::optional<std::string> fail_with;
};

class UpdateCommands : public ::testing::Test {
 public:
  void SetUp() override {
    data_home_ = test_support::empty_data_home();
  }
  void TearDown() override {
    if (app_) wt::stop(app());
    app_.reset();
  }

  void start(bool with_update_window = true) {
    webview::Context ctx = test_support::test_context({});
    ctx.package.name = "BladeCage";
    ctx.package.version = "0.1.1";
    ctx.config.product_name = "BladeCage";
    ctx.config.windows = {window("cage", true), window("tray", false)};
    if (with_update_window) ctx.config.windows.push_back(window("update", false));
    ctx.config.plugins["updater"] = {{"endpoints", {"https://127.0.0.1:9/latest.json"}}, {"pubkey", ""}};
    webview::Builder builder = webview::testing::builder();
    builder.plugin(updater::make_plugin()).plugin(store::make_plugin());
    app_.emplace(std::move(ctx), std::move(builder), [](const webview::AppHandle& app) {
      wt::set_monitors(app, {webview::Monitor{"m", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1000}, 1.0}});
    });
    app().manage(UpdateState{});
    updater::plugin_of(app())->replace_install([this](const updater::Release& r, std::span<const std::uint8_t> b) {
      std::lock_guard lock(installs_.mutex);
      installs_.calls.emplace_back(r.version, std::vector<std::uint8_t>(b.begin(), b.end()));
      if (installs_.fail_with) return updater::Result<void>(std::unexpected(updater::Error{*installs_.fail_with}));
      return updater::Result<void>{};
    });
    for (const char* event : {"update-offered", "update-withdrawn", "update-check-started", "update-check-finished"})
      wt::listen_page(app(), "cage", event);
  }

  webview::AppHandle app() const { return *app_->handle; }
  UpdateState& state() const { return *app().state<UpdateState>(); }

  void pend(std::string version, std::optional<std::string> notes = std::nullopt) {
    updater::Release release;
    release.version = std::move(version);
    release.notes = std::move(notes);
    ASSERT_TRUE(app_updater::store_pending(app(), {std::move(release), {1, 2, 3}}, app_updater::Instant{5, 0}));
  }

  // The events the cage page heard, as "name payload", since the last call.
  std::vector<std::string> heard() {
    std::vector<std::string> out;
    for (const auto& e : wt::sent_events(app()))
      if (e.window_label == "cage") out.push_back(e.event + " " + e.payload_json);
    wt::clear_sent_events(app());
    return out;
  }

  std::optional<webview::Json> skipped_on_disk() const {
    auto file = store::read_store_file(data_home_ / "dev.bladecage.test" / "updates.json");
    if (!file || !file->contains("skipped_version")) return std::nullopt;
    return (*file)["skipped_version"];
  }

  bool update_visible() const { return app().get_webview_window("update")->is_visible().value(); }

  // update_check_with, waiting for its answer while this thread, the main one, runs the
  // window requests that the check's thread posts to it.
  app_updater::CommandResult check_now(app_updater::CheckFn check) {
    std::promise<app_updater::CommandResult> answered;
    auto answer = answered.get_future();
    app_updater::update_check_with(app(), std::move(check),
                                   [&](const app_updater::CommandResult& r) { answered.set_value(r); });
    while (answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) wt::drain(app());
    return answer.get();
  }

  fs::path data_home_;
  std::optional<test_support::TestApp> app_;
  Installs installs_;
};

const std::string kOffered150 = R"(update-offered {"version":"1.5.0","notes":"Faster."})";
const std::string kWithdrawn = "update-withdrawn null";
const std::string kStarted = "update-check-started null";
const std::string kFinished = R"(update-check-finished {"currentVersion":"0.1.1"})";

// ---- update_check ------------------------------------------------------------------------

TEST_F(UpdateCommands, CheckBringsTheWindowForwardAndSendsItsEventsInOrder) {
  start();
  struct Case {
    const char* name;
    std::function<void(UpdateCommands&)> before;
    std::optional<std::string> check_fails;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"nothing new, nothing waits", {}, std::nullopt, {kStarted, kWithdrawn, kFinished}},
      {"a put-off offer comes back",
       [](UpdateCommands& t) {
         t.pend("1.5.0", "Faster.");
         t.state().put_off.store(true);
       },
       std::nullopt, {kStarted, kOffered150, kFinished}},
      {"an unreachable feed is reported in the finished event", {}, "Could not connect to server",
       {kStarted, kOffered150,
        R"(update-check-finished {"currentVersion":"0.1.1","failure":"Could not connect to server"})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before(*this);
    heard();
    ASSERT_TRUE(app().get_webview_window("update")->hide());
    int checks = 0;
    auto answered = check_now([&](const webview::AppHandle&) {
      ++checks;
      // The window came forward before the check started.
      EXPECT_TRUE(update_visible());
      EXPECT_EQ(wt::focused_window(app()), "update");
      return c.check_fails ? std::expected<void, updater::Error>(std::unexpected(updater::Error{*c.check_fails}))
                           : std::expected<void, updater::Error>{};
    });
    EXPECT_TRUE(answered);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(heard(), c.events);
    EXPECT_FALSE(state().put_off.load());
  }
  // Centred on the monitor's work area: (1920 - 480) / 2, (1000 - 420) / 2.
  auto position = app().get_webview_window("update")->outer_position();
  EXPECT_EQ(position->x, 720);
  EXPECT_EQ(position->y, 290);
}

TEST_F(UpdateCommands, CheckWithoutTheUpdateWindowFailsBeforeAnyEventOrCheck) {
  start(/*with_update_window=*/false);
  bool checked = false;
  auto answered = check_now([&](const webview::AppHandle&) {
    checked = true;
    return std::expected<void, updater::Error>{};
  });
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error(), "the update window is missing");
  EXPECT_FALSE(checked);
  EXPECT_TRUE(heard().empty());
  EXPECT_EQ(app_updater::update_window_open(app()).error(), "the update window is missing");
}

TEST_F(UpdateCommands, CheckWithTheRealCheckerReportsTheUpdatersFailure) {
  start();
  // Port 9 on the loopback: nothing listens, the connection is refused at once.
  std::promise<app_updater::CommandResult> answered;
  app_updater::update_check(app(), [&](const app_updater::CommandResult& r) { answered.set_value(r); });
  ASSERT_TRUE(answered.get_future().get());
  auto events = heard();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], kStarted);
  EXPECT_EQ(events[1], kWithdrawn);
  auto finished = webview::Json::parse(events[2].substr(events[2].find(' ') + 1));
  EXPECT_EQ(finished["currentVersion"], "0.1.1");
  ASSERT_TRUE(finished.contains("failure"));
  EXPECT_FALSE(finished["failure"].get<std::string>().empty());
}

TEST_F(UpdateCommands, ChecksThatTheFeedHoldsUpTakeNoWorkerAndShareOneCheck) {
  start();
  heard();
  // More presses of "Check for Updates…" than the pool has workers, each run as the
  // dispatcher runs it, as a task of the pool, while the feed holds the check up.
  const std::size_t presses = runtime::pool_size() + 2;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> checks{0};
  std::mutex mutex;
  std::condition_variable answered;
  std::size_t answers = 0;
  for (std::size_t i = 0; i < presses; ++i)
    runtime::spawn([&] {
      app_updater::update_check_with(
          app(),
          [&](const webview::AppHandle&) {
            ++checks;
            released.wait();
            return app_updater::CheckOutcome(std::unexpected(updater::Error{"the feed stalled"}));
          },
          [&](const app_updater::CommandResult& result) {
            EXPECT_TRUE(result);
            std::lock_guard lock(mutex);
            ++answers;
            answered.notify_all();
          });
    });
  // A page command's task still finds a free worker while the check is held up.
  auto ran = std::make_shared<std::promise<void>>();
  runtime::spawn([ran] { ran->set_value(); });
  EXPECT_EQ(ran->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Every press has sent its own "update-check-started", and none has answered yet.
  auto started = [&] {
    std::size_t n = 0;
    for (const auto& e : wt::sent_events(app())) n += e.window_label == "cage" && e.event == "update-check-started";
    return n;
  };
  for (int i = 0; i < 3000 && started() < presses; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(started(), presses);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(answers, 0u);
  }

  release.set_value();
  {
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return answers == presses; });
  }
  EXPECT_EQ(checks.load(), 1) << "the later presses joined the check that ran";
  std::size_t finished = 0;
  for (const auto& event : heard())
    finished += event == R"(update-check-finished {"currentVersion":"0.1.1","failure":"the feed stalled"})";
  EXPECT_EQ(finished, presses) << "each press sends its own finished event";
}

TEST_F(UpdateCommands, CheckResultIsCompactWithItsKeysInOrder) {
  EXPECT_EQ(app_updater::serialize_update_check_result({"1.4.2", std::nullopt}), R"({"currentVersion":"1.4.2"})");
  EXPECT_EQ(app_updater::serialize_update_check_result({"1.4.2", "a \"b\"\n"}),
            R"({"currentVersion":"1.4.2","failure":"a \"b\"\n"})");
}

// ---- update_install ----------------------------------------------------------------------

TEST_F(UpdateCommands, InstallTakesThePendingUpdateOutInstallsItAndRestarts) {
  start();
  auto nothing = app_updater::update_install(app());
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), "no version waits to be installed");

  pend("1.5.0", "Faster.");
  // A skipped version is still installed.
  ASSERT_TRUE(app_updater::update_skip(app()));
  heard();
  ASSERT_TRUE(app_updater::update_install(app()));
  {
    std::lock_guard lock(installs_.mutex);
    ASSERT_EQ(installs_.calls.size(), 1u);
    EXPECT_EQ(installs_.calls[0].first, "1.5.0");
    EXPECT_EQ(installs_.calls[0].second, (std::vector<std::uint8_t>{1, 2, 3}));
  }
  EXPECT_FALSE(state().pending.lock()->has_value());
  EXPECT_TRUE(wt::restart_requested(app()));
  EXPECT_TRUE(heard().empty()) << "the install sends no event";
}

TEST_F(UpdateCommands, AFailedInstallAnswersItsTextAndDoesNotPutTheUpdateBack) {
  start();
  pend("1.5.0");
  installs_.fail_with = "Failed to move the new app into place";
  auto failed = app_updater::update_install(app());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to move the new app into place");
  EXPECT_FALSE(wt::restart_requested(app()));
  EXPECT_FALSE(state().pending.lock()->has_value());
  EXPECT_EQ(app_updater::update_install(app()).error(), "no version waits to be installed");
  EXPECT_EQ(installs_.calls.size(), 1u);
}

TEST_F(UpdateCommands, InstallWithoutStateOrWithAPoisonedSlotHasNothingToInstall) {
  start();
  pend("1.5.0");
  state().pending.poison();
  EXPECT_EQ(app_updater::update_install(app()).error(), "no version waits to be installed");
  EXPECT_TRUE(installs_.calls.empty());
}

// ---- update_skip, update_put_off, update_offer_read ----------------------------------------

TEST_F(UpdateCommands, SkipRecordsThePendingVersionOnDiskWithdrawsAndHides) {
  start();
  // Nothing pending: nothing written, yet withdrawn and hidden.
  ASSERT_TRUE(app_updater::update_window_open(app()));
  ASSERT_TRUE(app_updater::update_skip(app()));
  EXPECT_EQ(skipped_on_disk(), std::nullopt);
  EXPECT_EQ(heard(), std::vector<std::string>{kWithdrawn});
  EXPECT_FALSE(update_visible());

  pend("1.5.0", "Faster.");
  EXPECT_EQ(app_updater::update_offer_read(app()), R"({"version":"1.5.0","notes":"Faster."})");
  for (int i = 0; i < 2; ++i) {  // twice: the same value is written again
    ASSERT_TRUE(app_updater::update_window_open(app()));
    ASSERT_TRUE(app_updater::update_skip(app()));
    EXPECT_EQ(skipped_on_disk(), webview::Json("1.5.0"));  // saved at once, not 100 ms later
    EXPECT_EQ(heard(), std::vector<std::string>{kWithdrawn});
    EXPECT_FALSE(update_visible());
    EXPECT_EQ(app_updater::update_offer_read(app()), "null");
  }
  // The pending update itself stays; a newer one is offered while 1.5.0 stays skipped.
  EXPECT_TRUE(state().pending.lock()->has_value());
  pend("1.5.1");
  EXPECT_EQ(app_updater::update_offer_read(app()), R"({"version":"1.5.1"})");
  EXPECT_EQ(skipped_on_disk(), webview::Json("1.5.0"));
}

TEST_F(UpdateCommands, ASkipThatCannotBeSavedAnswersTheStoresTextAndPublishesNothing) {
  // The application data directory is a file: the store opens empty but cannot be saved.
  std::ofstream(data_home_ / "dev.bladecage.test") << "not a folder";
  start();
  pend("1.5.0");
  ASSERT_TRUE(app_updater::update_window_open(app()));
  heard();
  auto skipped = app_updater::update_skip(app());
  ASSERT_FALSE(skipped);
  EXPECT_FALSE(skipped.error().empty());
  EXPECT_TRUE(heard().empty());
  EXPECT_TRUE(update_visible());
  // The value stays in the open store: the version counts as skipped already.
  EXPECT_EQ(app_updater::update_offer_read(app()), "null");
}

TEST_F(UpdateCommands, PutOffWithdrawsUntilTheNextRenewal) {
  start();
  ASSERT_TRUE(app_updater::update_window_open(app()));
  app_updater::update_put_off(app());  // no offer: withdrawn again
  EXPECT_EQ(heard(), std::vector<std::string>{kWithdrawn});
  EXPECT_FALSE(update_visible());

  pend("1.5.0", "Faster.");
  app_updater::update_put_off(app());
  EXPECT_EQ(heard(), std::vector<std::string>{kWithdrawn});
  EXPECT_EQ(app_updater::update_offer_read(app()), "null");
  EXPECT_EQ(skipped_on_disk(), std::nullopt) << "putting off writes nothing";
  app_updater::renew_offer(app());
  EXPECT_EQ(heard(), std::vector<std::string>{kOffered150});
  EXPECT_EQ(app_updater::update_offer_read(app()), R"({"version":"1.5.0","notes":"Faster."})");
}

TEST_F(UpdateCommands, WithoutUpdateStateTheOfferCommandsFallBack) {
  start();
  // A fresh application without the state registered.
  app_.reset();
  webview::Context ctx = test_support::test_context({});
  ctx.package.version = "0.1.1";
  ctx.config.windows = {window("cage", true), window("update", true)};
  webview::Builder builder = webview::testing::builder();
  builder.plugin(updater::make_plugin()).plugin(store::make_plugin());
  app_.emplace(std::move(ctx), std::move(builder));
  wt::listen_page(app(), "cage", "update-withdrawn");
  EXPECT_EQ(app_updater::update_offer_read(app()), "null");
  ASSERT_TRUE(app_updater::update_skip(app()));
  app_updater::update_put_off(app());
  EXPECT_EQ(heard(), (std::vector<std::string>{kWithdrawn, kWithdrawn}));
  EXPECT_FALSE(update_visible());
  EXPECT_EQ(app_updater::update_install(app()).error(), "no version waits to be installed");
}

TEST_F(UpdateCommands, WindowOpenCentresShowsAndFocusesAlsoWhenShown) {
  start();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(app().get_webview_window("update")->set_position(webview::PhysicalPosition{3, 4}));
    ASSERT_TRUE(app().get_webview_window("cage")->set_focus());
    ASSERT_TRUE(app_updater::update_window_open(app()));
    EXPECT_TRUE(update_visible());
    EXPECT_EQ(wt::focused_window(app()), "update");
    EXPECT_EQ(app().get_webview_window("update")->outer_position()->x, 720);
  }
  app_updater::hide_update_window(app());
  EXPECT_FALSE(update_visible());
}

}  // namespace
