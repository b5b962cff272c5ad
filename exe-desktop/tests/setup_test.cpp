/*
 * Checks what the application's setup hook does once the testing backend starts the application
 * with on_run_event: where the indicator window is placed and whether it is shown, which states
 * get registered, and which windows become panels with tracking areas. Setup::build makes the
 * generated context, drops any windows whose labels are listed, and builds the application with
 * the testing builder. Each test sets CLAUDE_CONFIG_DIR to a path that does not exist, then
 * builds, then starts. Other tests remove windows, withhold a native window or clear the primary
 * monitor, and check that the remaining steps still run. RunApp checks the exit code when the
 * context cannot be created.
 */
#include <gtest/gtest.h>

#include "app_indicator/hover.hpp"
#include "appkit/NSArray.hpp"
#include "appkit/NSView.hpp"
#include "appkit/NSWindow.hpp"
#include "exe_desktop/app.hpp"
#include "panel/panel.hpp"
#include "exe_desktop/config.hpp"
#include "session_monitor/session.hpp"
#include "webview/testing.hpp"

namespace {

// The whole monitor sits at (0, 0) and measures x + w by y + h, and the work area is the w × h
// part that starts at (x, y); for example, monitor(0, 50, 2880, 1750, 2.0) is 2880 × 1800 with its
// work area starting 50 pixels down.
webview::Monitor monitor(int x, int y, unsigned w, unsigned h, double scale) {
  webview::Monitor m;
  m.name = "test";
  m.position = {0, 0};
  m.size = {static_cast<std::uint32_t>(x + w), static_cast<std::uint32_t>(y + h)};
  m.work_area_position = {x, y};
  m.work_area_size = {w, h};
  m.scale_factor = scale;
  return m;
}

class Setup : public ::testing::Test {
 protected:
  // The generated context without the windows named in `without`.
  void build(std::vector<std::string> without = {}) {
    auto context = exe_desktop::build_generated_context(exe_desktop::embedded_asset_store());
    // Removes every window whose label is listed, so a test can check how setup copes when that
    // window is missing.
    std::erase_if(context.config.windows,
                  [&](const webview::WindowConfig& w) { return std::ranges::find(without, w.label) != without.end(); });
    auto built = exe_desktop::make_builder(webview::testing::builder()).build(std::move(context));
    // A failed build ends the test at this line through the ASSERT, and app_ then stays empty.
    ASSERT_TRUE(built.has_value()) << built.error().message;
    app_.emplace(std::move(*built));
  }
  std::optional<webview::App> app_;
};

}  // namespace

TEST_F(Setup, PlacesIndicatorAtTheRightEdgeOfThePrimaryWorkArea) {
  ::setenv("CLAUDE_CONFIG_DIR", "/nonexistent-bladecage-test", 1);
  build();
  // The placement expected below comes from the first monitor's work area and scale.
  webview::testing::set_monitors(app_->handle(), {monitor(0, 50, 2880, 1750, 2.0), monitor(2880, 0, 1920, 1080, 1.0)});
  auto started = webview::testing::start(*app_, exe_desktop::on_run_event);
  ASSERT_TRUE(started.has_value()) << started.error().message;
  // Runs the work that setup posted, so the indicator has been moved and shown before it is read.
  webview::testing::drain(app_->handle());

  auto indicator = app_->handle().get_webview_window("indicator");
  ASSERT_TRUE(indicator.has_value());
  // 56 x 240 physical at scale 2 on a (0, 50, 2880, 1750) work area: logical (1412, 402.5).
  EXPECT_EQ(indicator->outer_size()->width, 56u);
  auto position = indicator->outer_position();
  ASSERT_TRUE(position.has_value());
  // The work area at scale 2 is 1440 × 875 logical with its top at 25, so x = 1440 − 28 = 1412 and
  // y = 25 + (875 − 120) / 2 = 402.5; doubled, these are 2824 and 805.
  EXPECT_EQ(position->x, 2824);
  EXPECT_EQ(position->y, 805);
  EXPECT_TRUE(indicator->is_visible().value());
  EXPECT_TRUE(app_->handle().get_webview_window("cage")->is_visible().value());
  for (const char* hidden : {"tray", "blade-details", "update"})
    EXPECT_FALSE(app_->handle().get_webview_window(hidden)->is_visible().value()) << hidden;
  EXPECT_NE(app_->handle().state<session_monitor::SessionsState>(), nullptr);
}

TEST_F(Setup, WithoutPrimaryMonitorTheIndicatorKeepsItsPlaceAndIsShown) {
  ::setenv("CLAUDE_CONFIG_DIR", "/nonexistent-bladecage-test", 1);
  build();
  // With no primary monitor, setup does not move the indicator, but it still shows it.
  webview::testing::clear_primary_monitor(app_->handle());
  ASSERT_TRUE(webview::testing::start(*app_, exe_desktop::on_run_event).has_value());
  webview::testing::drain(app_->handle());
  auto indicator = app_->handle().get_webview_window("indicator");
  ASSERT_TRUE(indicator.has_value());
  EXPECT_TRUE(indicator->is_visible().value());
  // Where the window was created: no initial position is configured.
  EXPECT_EQ(indicator->outer_position()->x, 0);
  EXPECT_EQ(indicator->outer_position()->y, 0);
}

TEST_F(Setup, KeepsAStateRegisteredBeforeTheHook) {
  ::setenv("CLAUDE_CONFIG_DIR", "/nonexistent-bladecage-test", 1);
  build();
  session_monitor::SessionsState existing;
  existing.data.lock()->version = 41;
  // A state managed before start must survive the hook: version 41 still being readable afterwards
  // shows setup kept this instance and did not register a fresh one.
  ASSERT_TRUE(app_->handle().manage(std::move(existing)));
  ASSERT_TRUE(webview::testing::start(*app_, exe_desktop::on_run_event).has_value());
  EXPECT_EQ(app_->handle().state<session_monitor::SessionsState>()->data.lock()->version, 41u);
}

TEST(RunApp, FailedContextCreationExitsWith101) {
  // The threadsafe death-test style re-runs the test binary for the child process, so the throwing
  // factory runs in a fresh process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // run_app_with has to catch the exception from the context factory, print the message matched
  // here and exit with code 101.
  EXPECT_EXIT(exe_desktop::run_app_with([]() -> webview::Context { throw std::runtime_error("boom"); },
                                        webview::testing::builder()),
              ::testing::ExitedWithCode(101), "creation of the generated context failed");
}

namespace {

// Returns the Objective-C class name of the window's native window, or an empty string when the
// window has none.
std::string class_of(const webview::AppHandle& app, const char* label) {
  auto ns = app.get_webview_window(label)->ns_window();
  return ns ? objc::class_name(objc::object_class(static_cast<objc::Id>(*ns))) : "";
}

// Counts the tracking areas on the content view of the window's native window; the window must
// have one.
std::size_t tracking_areas(const webview::AppHandle& app, const char* label) {
  auto ns = app.get_webview_window(label)->ns_window();
  return appkit::NSArray_count(appkit::NSView_trackingAreas(appkit::NSWindow_contentView(static_cast<objc::Id>(*ns))));
}

}  // namespace

TEST_F(Setup, TurnsIndicatorAndBladeDetailsIntoPanelsAndTracksIndicatorAndCage) {
  ::setenv("CLAUDE_CONFIG_DIR", "/nonexistent-bladecage-test", 1);
  build();
  // The panel registry exists before the setup hook runs.
  EXPECT_NE(app_->handle().state<panel::PanelRegistry>(), nullptr);
  ASSERT_TRUE(webview::testing::start(*app_, exe_desktop::on_run_event).has_value());
  auto h = app_->handle();
  EXPECT_NE(h.state<app_indicator::HoverState>(), nullptr);
  // Setup swaps the native class of the indicator and blade-details windows for panel classes,
  // while the cage keeps the plain window class.
  EXPECT_EQ(class_of(h, "indicator"), "IndicatorPanel");
  EXPECT_EQ(class_of(h, "blade-details"), "BladeDetailsPanel");
  EXPECT_EQ(class_of(h, "cage"), "NSWindow");
  EXPECT_NE(panel::get_panel(h, "indicator"), nullptr);
  EXPECT_NE(panel::get_panel(h, "blade-details"), nullptr);
  EXPECT_EQ(tracking_areas(h, "indicator"), 1u);      // the pointer tracker
  EXPECT_EQ(tracking_areas(h, "blade-details"), 1u);  // the card's enter and exit
  EXPECT_EQ(tracking_areas(h, "cage"), 1u);
  EXPECT_TRUE(h.get_webview_window("indicator")->is_visible().value());
  // Both panels float above other windows, appear on every desktop, stay off the taskbar and
  // pager, and do not take focus.
  for (const char* label : {"indicator", "blade-details"}) {
    auto hints = webview::testing::window_hints(h, label).value();
    EXPECT_TRUE(hints.keep_above && hints.on_all_desktops && hints.skip_taskbar_and_pager && !hints.takes_focus) << label;
  }
}

TEST_F(Setup, WithoutIndicatorNeitherPanelIsMade) {
  ::setenv("CLAUDE_CONFIG_DIR", "/nonexistent-bladecage-test", 1);
  // Without the indicator, setup also leaves blade-details as a plain window, but the cage's
  // tracking area is still added.
  build({"indicator"});
  ASSERT_TRUE(webview::testing::start(*app_, exe_desktop::on_run_event).has_value());
  auto h = app_->handle();
  EXPECT_EQ(class_of(h, "blade-details"), "NSWindow");
  EXPECT_EQ(panel::get_panel(h, "blade-details"), nullptr);
  EXPECT_EQ(tracking_areas(h, "cage"), 1u);
}

TEST_F(Setup, WithoutBladeDetailsTheIndicatorIsStillSetUpAndShown) {
  ::setenv("CLAUDE_CONFIG_DIR", "/nonexistent-bladecage-test", 1);
  // With blade-details and the cage both removed, the indicator is still turned into a panel and
  // shown.
  build({"blade-details", "cage"});
  ASSERT_TRUE(webview::testing::start(*app_, exe_desktop::on_run_event).has_value());
  auto h = app_->handle();
  EXPECT_EQ(class_of(h, "indicator"), "IndicatorPanel");
  EXPECT_TRUE(h.get_webview_window("indicator")->is_visible().value());
}

TEST_F(Setup, AFailedIndicatorConversionLeavesTheRestInPlace) {
  ::setenv("CLAUDE_CONFIG_DIR", "/nonexistent-bladecage-test", 1);
  build();
  // The indicator gets no native window, so its panel conversion fails; its hints then keep the
  // default that lets it take focus, and it is still shown, blade-details still converted and the
  // cage still tracked.
  webview::testing::withhold_ns_window(app_->handle(), "indicator");
  ASSERT_TRUE(webview::testing::start(*app_, exe_desktop::on_run_event).has_value());
  auto h = app_->handle();
  EXPECT_EQ(panel::get_panel(h, "indicator"), nullptr);
  EXPECT_TRUE(webview::testing::window_hints(h, "indicator")->takes_focus);  // no panel settings
  EXPECT_TRUE(h.get_webview_window("indicator")->is_visible().value());
  EXPECT_EQ(class_of(h, "blade-details"), "BladeDetailsPanel");
  EXPECT_EQ(tracking_areas(h, "cage"), 1u);
}
