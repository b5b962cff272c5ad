// The update loop with its sleep, clock, check and notification handed in, so that weeks
// pass in milliseconds.
#include <gtest/gtest.h>

#include <limits>

#include "app_fixture.hpp"
#include "app_updater/update_loop.hpp"

namespace {

using namespace app_updater_test;
using app_updater::Instant;

struct Stop {};

// A simulated machine: sleeping advances the awake clock, and the loop ends after the
// given number of passes.
struct World {
  explicit World(UpdateApp& app) : app(app) {}
  UpdateApp& app;
  std::int64_t clock = 1'000;
  std::vector<std::int64_t> sleeps;
  std::vector<std::int64_t> checks_at;
  std::vector<std::pair<std::string, std::string>> notes;
  std::function<void(int pass)> on_check;
  int passes = 0;
  int max_passes = 1;

  app_updater::UpdateLoopHooks hooks() {
    return {
        .sleep =
            [this](std::chrono::seconds d) {
              if (passes == max_passes) throw Stop{};
              sleeps.push_back(d.count());
              clock += d.count();
            },
        .now = [this] { return Instant{clock, 0}; },
        .check =
            [this](const webview::AppHandle&) -> std::expected<void, updater::Error> {
              ++passes;
              checks_at.push_back(clock);
              clock += 5;  // the check takes awake time too
              if (on_check) on_check(passes);
              return std::unexpected(updater::Error{"dropped"});
            },
        .notify = [this](const webview::AppHandle&, const std::string& title,
                         const std::string& body) { notes.emplace_back(title, body); },
    };
  }
  void run(int n) {
    max_passes = n;
    try {
      app_updater::update_loop_with(app.handle(), hooks());
    } catch (const Stop&) {
    }
  }
  // A download stored at the current clock, as the check would.
  void download(const std::string& version) {
    app.set_pending(version);
    *app.state().waiting_since.lock() = Instant{clock, 0};
  }
};

TEST(UpdateLoop, SleepsAMinuteThenADayAfterEachPass) {
  updater_test::TempDir dir;
  UpdateApp app(dir);
  World world(app);
  world.run(3);
  EXPECT_EQ(world.sleeps, (std::vector<std::int64_t>{60, 86'400, 86'400}));
  // A pass starts a day after the end of the previous one.
  EXPECT_EQ(world.checks_at, (std::vector<std::int64_t>{1'060, 1'060 + 5 + 86'400, 1'060 + 2 * (5 + 86'400)}));
  // Every pass publishes the offer, whatever the check answered.
  EXPECT_EQ(app.published().size(), 3u);
  EXPECT_EQ(app.last()->event, "update-withdrawn");
  EXPECT_TRUE(world.notes.empty());
}

TEST(UpdateLoop, PassCounterStaysAtItsMaximum) {
  EXPECT_EQ(app_updater::next_pass(0), 1u);
  const auto max = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(app_updater::next_pass(max - 1), max);
  EXPECT_EQ(app_updater::next_pass(max), max);
}

TEST(UpdateLoop, RemindsOnceAWeekOfAwakeTimeHasPassed) {
  updater_test::TempDir dir;
  UpdateApp app(dir);
  World world(app);
  // Downloaded at the first pass; the week ends 604,800 s after it.
  world.on_check = [&](int pass) {
    if (pass == 1) world.download("2.0.0");
  };
  world.run(8);
  // Passes at +0 (download), then +86,405 ... +604,835 (the seventh day after): the first
  // at or past 604,800 s reminds.
  ASSERT_EQ(world.notes.size(), 1u);
  EXPECT_EQ(world.notes[0].first, "A new version of BladeCage is ready");
  EXPECT_EQ(world.notes[0].second,
            "Version 2.0.0 has been waiting a week. Quit BladeCage, or install it from the Tray.");
  // The reminder restarts the week.
  EXPECT_EQ(*app.state().waiting_since.lock(), (Instant{world.checks_at[7] + 5, 0}));
}

TEST(UpdateLoop, TheWeekBoundary) {
  for (auto [waited, reminded] : {std::pair{604'799, false}, std::pair{604'800, true}}) {
    updater_test::TempDir dir;
    UpdateApp app(dir);
    World world(app);
    world.on_check = [&, waited = waited](int) {
      app.set_pending("2.0.0");
      *app.state().waiting_since.lock() = Instant{world.clock - waited, 0};
    };
    world.run(1);
    EXPECT_EQ(world.notes.size(), reminded ? 1u : 0u) << waited;
  }
}

TEST(UpdateLoop, NoReminderWhenNothingIsOfferedOrTheClockIsBehind) {
  struct Case {
    const char* what;
    std::function<void(UpdateApp&, World&)> arrange;
  };
  const std::vector<Case> cases = {
      {"nothing pending", [](UpdateApp& a, World& w) { *a.state().waiting_since.lock() = Instant{w.clock - 2'000'000, 0}; }},
      {"skipped", [](UpdateApp& a, World& w) {
         a.set_pending("2.0.0");
         *a.state().waiting_since.lock() = Instant{w.clock - 2'000'000, 0};
         a.skip(Json("2.0.0"));
       }},
      {"clock earlier than the instant", [](UpdateApp& a, World& w) {
         a.set_pending("2.0.0");
         *a.state().waiting_since.lock() = Instant{w.clock + 10, 0};
       }},
      {"no instant", [](UpdateApp& a, World&) { a.set_pending("2.0.0"); }},
  };
  for (const Case& c : cases) {
    updater_test::TempDir dir;
    UpdateApp app(dir);
    World world(app);
    std::optional<Instant> before;
    world.on_check = [&](int) {
      c.arrange(app, world);
      before = *app.state().waiting_since.lock();
    };
    world.run(1);
    EXPECT_TRUE(world.notes.empty()) << c.what;
    EXPECT_EQ(*app.state().waiting_since.lock(), before) << c.what;
  }
}

TEST(UpdateLoop, APutOffOfferIsPublishedAgainAndStillReminded) {
  updater_test::TempDir dir;
  UpdateApp app(dir);
  World world(app);
  world.on_check = [&](int) {
    app.set_pending("2.0.0");
    *app.state().waiting_since.lock() = Instant{world.clock - 700'000, 0};
    app.state().put_off = true;
  };
  world.run(1);
  EXPECT_FALSE(app.state().put_off.load());
  EXPECT_EQ(app.last()->event, "update-offered");
  EXPECT_EQ(world.notes.size(), 1u);
}

TEST(UpdateLoop, PoisonedWaitingLockOrNoStateGivesNoReminder) {
  updater_test::TempDir dir;
  UpdateApp app(dir);
  World world(app);
  world.on_check = [&](int) {
    app.set_pending("2.0.0");
    *app.state().waiting_since.lock() = Instant{world.clock - 700'000, 0};
    app.state().waiting_since.poison();
  };
  world.run(1);
  EXPECT_TRUE(world.notes.empty());

  updater_test::TempDir dir2;
  UpdateApp without(dir2, Json::object(), /*with_state=*/false);
  World none(without);
  none.run(2);
  EXPECT_TRUE(none.notes.empty());
  EXPECT_EQ(without.last()->event, "update-withdrawn");
}

TEST(UpdateLoop, TwoRemindersAreAtLeastAWeekApart) {
  updater_test::TempDir dir;
  UpdateApp app(dir);
  World world(app);
  std::vector<std::int64_t> reminded_at;
  world.on_check = [&](int pass) {
    if (pass == 1) world.download("2.0.0");
  };
  auto hooks = world.hooks();
  auto notify = hooks.notify;
  hooks.notify = [&](const webview::AppHandle& a, const std::string& t, const std::string& b) {
    reminded_at.push_back(world.clock);
    notify(a, t, b);
  };
  world.max_passes = 16;
  try {
    app_updater::update_loop_with(app.handle(), hooks);
  } catch (const Stop&) {
  }
  ASSERT_EQ(reminded_at.size(), 2u);
  EXPECT_GE(reminded_at[1] - reminded_at[0], app_updater::kReminderAfterSecs);
}

TEST(AwakeClock, ElapsedTime) {
  EXPECT_EQ(app_updater::elapsed_secs({10, 500}, {12, 400}), 1);
  EXPECT_EQ(app_updater::elapsed_secs({10, 500}, {12, 500}), 2);
  EXPECT_FALSE(app_updater::elapsed_secs({12, 0}, {11, 999'999'999}).has_value());
  // The real clock moves forward.
  const Instant a = app_updater::awake_now();
  EXPECT_GE(app_updater::elapsed_secs(a, app_updater::awake_now()).value(), 0);
}

}  // namespace
