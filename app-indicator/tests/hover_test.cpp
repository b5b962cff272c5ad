/*
 * Tests the hover controller at three levels. Table cases feed hover_transition directly.
 * card_position is checked with worked numbers. Full flows run through a TestApp with both windows
 * on a 3840 by 2160 monitor at scale 2, so logical points double to physical pixels. Timers are
 * either awaited with wait_until or run directly through hover_timer_thread with zero delay and a
 * saved token, which stands in for a timer expiring at a chosen moment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app_indicator/hover.hpp"
#include "test_app.hpp"

namespace {

using app_indicator::HoverAction;
using app_indicator::HoverData;
using app_indicator::HoverMode;
using app_indicator::PointedBlade;
namespace action = app_indicator::hover_action;

PointedBlade blade(const char* session, double middle = 18) { return {session, middle}; }

struct TransitionCase {
  const char* name;
  HoverData before;
  HoverData after;
  HoverAction action;
};

HoverData data(std::optional<PointedBlade> pointed, std::optional<PointedBlade> shown, HoverMode mode,
               std::uint64_t token, std::uint64_t generation, bool over) {
  return HoverData{std::move(pointed), std::move(shown), mode, token, generation, over};
}

TEST(HoverTransition, FollowsItsTable) {
  // S, SP and HP are short names for the three modes, used in the table below.
  constexpr auto S = HoverMode::Settled, SP = HoverMode::ShowPending, HP = HoverMode::HidePending;
  const std::vector<TransitionCase> cases = {
      {"over the card settles and disarms", data(blade("a"), blade("b"), HP, 3, 3, true),
       data(blade("a"), blade("b"), S, 0, 3, true), action::Nothing{}},
      {"nothing pointed, nothing shown settles", data({}, {}, SP, 2, 2, false), data({}, {}, S, 0, 2, false),
       action::Nothing{}},
      {"a pending hide is not restarted", data({}, blade("a"), HP, 4, 4, false), data({}, blade("a"), HP, 4, 4, false),
       action::Nothing{}},
      {"leaving the lights schedules the hide", data({}, blade("a"), S, 0, 4, false),
       data({}, blade("a"), HP, 5, 5, false), action::Schedule{5, std::chrono::milliseconds(300)}},
      {"a pending show is not restarted", data(blade("a"), {}, SP, 1, 1, false), data(blade("a"), {}, SP, 1, 1, false),
       action::Nothing{}},
      {"pointing with no card schedules the show", data(blade("a"), {}, S, 0, 0, false),
       data(blade("a"), {}, SP, 1, 1, false), action::Schedule{1, std::chrono::milliseconds(100)}},
      {"pointing during a pending hide schedules a show", data(blade("a"), {}, HP, 7, 7, false),
       data(blade("a"), {}, SP, 8, 8, false), action::Schedule{8, std::chrono::milliseconds(100)}},
      {"the shown blade again settles, a new middle is ignored", data(blade("a", 60), blade("a", 18), HP, 2, 2, false),
       data(blade("a", 60), blade("a", 18), S, 0, 2, false), action::Nothing{}},
      {"another blade moves the card at once", data(blade("b", 39), blade("a", 18), HP, 2, 2, false),
       data(blade("b", 39), blade("b", 39), S, 0, 2, false), action::Show{blade("b", 39)}},
  };
  // Each case runs one transition on a copy of before. It compares the action and every field
  // except over_details, which hover_transition never writes.
  for (const auto& c : cases) {
    HoverData state = c.before;
    HoverAction got = app_indicator::hover_transition(state);
    EXPECT_EQ(got, c.action) << c.name;
    EXPECT_EQ(state.pointed, c.after.pointed) << c.name;
    EXPECT_EQ(state.shown, c.after.shown) << c.name;
    EXPECT_EQ(state.mode, c.after.mode) << c.name;
    EXPECT_EQ(state.token, c.after.token) << c.name;
    EXPECT_EQ(state.generation, c.after.generation) << c.name;
  }
}

TEST(CardPosition, SitsLeftOfTheIndicatorLevelWithTheLightAndInsideTheWorkArea) {
  app_indicator::CardPlacement p{.indicator_x = 1892, .indicator_y = 480, .card_width = 172, .card_height = 172,
                                 .work_area_top = 0, .work_area_height = 1080};
  // x = 1892 - 8 - 172 = 1712 and y = 480 + 39 - 86 = 433. The bottom limit, 1080 - 172 = 908, and
  // the top, 0, leave 433 unchanged.
  auto middle = app_indicator::card_position(p, 39);
  EXPECT_DOUBLE_EQ(middle.x, 1712);
  EXPECT_DOUBLE_EQ(middle.y, 480 + 39 - 86);
  // Near the bottom: the card's bottom edge on the work area's bottom edge.
  p.indicator_y = 1000;
  // 1000 + 60 - 86 = 974 exceeds 908, so the bottom clamp gives 908.
  EXPECT_DOUBLE_EQ(app_indicator::card_position(p, 60).y, 1080 - 172);
  // Near the top: its top edge on the work area's top edge.
  p.indicator_y = 30;
  p.work_area_top = 25;
  // 30 + 18 - 86 = -38 is below the top edge 25, so the top clamp gives 25.
  EXPECT_DOUBLE_EQ(app_indicator::card_position(p, 18).y, 25);
  // Taller than the work area: the top wins.
  p.work_area_height = 100;
  // The bottom limit becomes 25 + 100 - 172 = -47. The minimum gives -47, and the maximum with 25
  // gives 25.
  EXPECT_DOUBLE_EQ(app_indicator::card_position(p, 18).y, 25);
  // A light middle that is not a number: the clamps alone decide.
  p = {.indicator_x = 100, .indicator_y = 500, .card_width = 172, .card_height = 172, .work_area_top = 40,
       .work_area_height = 1000};
  // fmin answers the bottom limit, 40 + 1000 - 172 = 868, and fmax keeps 868 over 40.
  EXPECT_DOUBLE_EQ(app_indicator::card_position(p, std::numeric_limits<double>::quiet_NaN()).y, 40 + 1000 - 172);
}

class Hover : public ::testing::Test {
 protected:
  // The indicator is 28 by 120 and the card 172 by 172. At scale 2, the physical position (3784,
  // 960) is (1892, 480) in logical points.
  Hover()
      : app_({indicator_test::window("indicator", 28, 120), indicator_test::window("blade-details", 172, 172)},
             {indicator_test::monitor(0, 0, 3840, 2160, 2.0)}) {
    // The indicator at (1892, 480) logical points.
    (void)app_.window("indicator").set_position(webview::PhysicalPosition{3784, 960});
    // The card page listens for the session event, so sent_events records what show_card emits.
    webview::testing::listen_page(app_.handle(), "blade-details", "blade-details-session");
  }
  // Returns a copy taken under the lock, so checks never hold it.
  HoverData state() { return *app_.handle().state<app_indicator::HoverState>()->data.lock(); }
  bool card_visible() { return app_.window("blade-details").is_visible().value_or(false); }
  std::vector<std::string> sessions_sent() {
    std::vector<std::string> out;
    for (const auto& e : webview::testing::sent_events(app_.handle()))
      if (e.event == "blade-details-session") out.push_back(e.window_label + " " + e.payload_json);
    return out;
  }
  indicator_test::TestApp app_;
};

TEST_F(Hover, RestingOnALightShowsItsCardBesideTheIndicatorAfterTheDelay) {
  auto h = app_.handle();
  app_indicator::point_blade(h, "s-2", 39.0);
  app_indicator::point_blade(h, "s-2", 39.0);  // a second report does not restart the delay
  // The second identical report finds the show already pending, so no second schedule raises the
  // generation.
  EXPECT_EQ(state().generation, 1u);
  EXPECT_FALSE(card_visible());
  ASSERT_TRUE(app_.wait_until([&] { return card_visible(); }));
  auto position = app_.window("blade-details").outer_position().value();
  // Logical x 1892 - 8 - 172 = 1712, doubled to 3424 physical pixels. Below, y = 433 doubles to
  // 866.
  EXPECT_EQ(position.x, (1892 - 8 - 172) * 2);
  EXPECT_EQ(position.y, (480 + 39 - 86) * 2);
  EXPECT_EQ(sessions_sent(), (std::vector<std::string>{"blade-details \"s-2\""}));
  EXPECT_EQ(state().shown, blade("s-2", 39));
  EXPECT_EQ(state().mode, HoverMode::Settled);
}

TEST_F(Hover, TheCardShowsTheLightUnderThePointerWhenTheDelayEnds) {
  auto h = app_.handle();
  app_indicator::point_blade(h, "s-1", 18.0);
  app_indicator::point_blade(h, "s-3", 60.0);
  ASSERT_TRUE(app_.wait_until([&] { return card_visible(); }));
  // The second report arrives while the show is pending and is stored without rescheduling, so the
  // timer shows s-3.
  EXPECT_EQ(sessions_sent(), (std::vector<std::string>{"blade-details \"s-3\""}));
}

TEST_F(Hover, LeavingWithinTheDelaySettlesAndTheTimerDoesNothing) {
  auto h = app_.handle();
  app_indicator::point_blade(h, "s-1", 18.0);
  std::uint64_t token = state().token;
  // With nothing pointed and nothing shown, the controller settles and zeroes the token.
  app_indicator::point_blade(h, std::nullopt, std::nullopt);
  EXPECT_EQ(state().mode, HoverMode::Settled);
  // The saved token no longer matches and the mode is Settled, so this run changes nothing.
  app_indicator::hover_timer_thread(h, std::chrono::milliseconds(0), token);  // the overtaken timer
  EXPECT_FALSE(card_visible());
  EXPECT_FALSE(state().shown.has_value());
}

TEST_F(Hover, OnlyOneArgumentCountsAsNoBlade) {
  auto h = app_.handle();
  app_indicator::point_blade(h, "s-1", std::nullopt);
  EXPECT_FALSE(state().pointed.has_value());
  app_indicator::point_blade(h, std::nullopt, 18.0);
  EXPECT_FALSE(state().pointed.has_value());
  // No input ever formed a pointed blade, so no schedule raised the generation.
  EXPECT_EQ(state().generation, 0u);
}

TEST_F(Hover, WithTheCardShownAnotherLightMovesItAtOnceAndLeavingHidesItAfterTheDelay) {
  auto h = app_.handle();
  app_indicator::point_blade(h, "s-1", 18.0);
  ASSERT_TRUE(app_.wait_until([&] { return card_visible(); }));
  webview::testing::clear_sent_events(h);
  // Another light: at once, no timer.
  app_indicator::point_blade(h, "s-2", 39.0);
  EXPECT_EQ(sessions_sent(), (std::vector<std::string>{"blade-details \"s-2\""}));
  EXPECT_EQ(app_.window("blade-details").outer_position()->y, (480 + 39 - 86) * 2);
  // The same blade with another middle: not moved.
  app_indicator::point_blade(h, "s-2", 45.0);
  EXPECT_EQ(app_.window("blade-details").outer_position()->y, (480 + 39 - 86) * 2);
  // Leaving the lights, then entering the card before the delay ends keeps it.
  app_indicator::point_blade(h, std::nullopt, std::nullopt);
  std::uint64_t hide = state().token;
  EXPECT_EQ(state().mode, HoverMode::HidePending);
  // Over the card, the controller settles and zeroes the token, so the hide timer run next finds
  // nothing to do.
  app_indicator::point_blade_details(h, true);
  app_indicator::hover_timer_thread(h, std::chrono::milliseconds(0), hide);
  EXPECT_TRUE(card_visible());
  // While over the card a report is stored but settles: no move, no hide.
  app_indicator::point_blade(h, "s-1", 18.0);
  EXPECT_EQ(state().mode, HoverMode::Settled);
  EXPECT_EQ(state().shown->session, "s-2");
  app_indicator::point_blade(h, std::nullopt, std::nullopt);
  // Leaving the card with no light pointed: hidden after the delay.
  app_indicator::point_blade_details(h, false);
  EXPECT_EQ(state().mode, HoverMode::HidePending);
  ASSERT_TRUE(app_.wait_until([&] { return !card_visible(); }));
  EXPECT_FALSE(state().shown.has_value());
}

TEST_F(Hover, ComingBackToTheShownBladeWithinTheDelayKeepsTheCard) {
  auto h = app_.handle();
  app_indicator::point_blade(h, "s-1", 18.0);
  ASSERT_TRUE(app_.wait_until([&] { return card_visible(); }));
  app_indicator::point_blade(h, std::nullopt, std::nullopt);
  std::uint64_t hide = state().token;
  // Pointing at the shown session again settles, which disarms the hide token saved above.
  app_indicator::point_blade(h, "s-1", 18.0);
  app_indicator::hover_timer_thread(h, std::chrono::milliseconds(0), hide);
  EXPECT_TRUE(card_visible());
  EXPECT_EQ(state().mode, HoverMode::Settled);
}

TEST(HoverWithoutMonitor, TheCardIsNotMovedButGetsItsSessionAndIsShown) {
  // No monitors are given, so the card's current monitor comes back empty.
  indicator_test::TestApp app({indicator_test::window("indicator", 28, 120), indicator_test::window("blade-details", 172, 172)});
  (void)app.window("blade-details").set_position(webview::PhysicalPosition{5, 7});
  webview::testing::listen_page(app.handle(), "blade-details", "blade-details-session");
  auto* state = app.handle().state<app_indicator::HoverState>();
  // Seeding shown with another session makes the next report show at once, with no timer.
  state->data.lock()->shown = blade("old");
  app_indicator::point_blade(app.handle(), "s-1", 18.0);  // another blade: shown at once
  EXPECT_TRUE(app.window("blade-details").is_visible().value());
  // Without a monitor, the position set above stays at (5, 7).
  EXPECT_EQ(app.window("blade-details").outer_position()->x, 5);
  EXPECT_EQ(app.window("blade-details").outer_position()->y, 7);
  ASSERT_EQ(webview::testing::sent_events(app.handle()).size(), 1u);
  EXPECT_EQ(webview::testing::sent_events(app.handle())[0].payload_json, "\"s-1\"");
}

TEST(HoverWithoutState, CommandsDoNothingWhenTheStateIsPoisoned) {
  indicator_test::TestApp app({indicator_test::window("indicator", 28, 120), indicator_test::window("blade-details", 172, 172)});
  auto* state = app.handle().state<app_indicator::HoverState>();
  // Poisoning makes hover_input drop both inputs before anything is stored.
  state->data.poison();
  app_indicator::point_blade(app.handle(), "s-1", 18.0);
  app_indicator::point_blade_details(app.handle(), true);
  auto guard = state->data.lock();
  EXPECT_FALSE(guard->pointed.has_value());
  EXPECT_FALSE(guard->over_details);
}

}  // namespace
