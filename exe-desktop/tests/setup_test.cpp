#include <gtest/gtest.h>

#include "exe_desktop/app.hpp"
#include "exe_desktop/config.hpp"
#include "session_monitor/session.hpp"
#include "webview/testing.hpp"

namespace {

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
  void build() {
    auto built = exe_desktop::make_builder(webview::BackendKind::Testing)
                     .build(exe_desktop::build_generated_context(exe_desktop::embedded_asset_store()));
    ASSERT_TRUE(built.has_value()) << built.error().message;
    app_.emplace(std::move(*built));
  }
  std::optional<webview::App> app_;
};

}  // namespace

TEST_F(Setup, PlacesIndicatorAtTheRightEdgeOfThePrimaryWorkArea) {
  ::setenv("CLAUDE_CONFIG_DIR", "/nonexistent-bladecage-test", 1);
  build();
  webview::testing::set_monitors(app_->handle(), {monitor(0, 50, 2880, 1750, 2.0), monitor(2880, 0, 1920, 1080, 1.0)});
  auto started = webview::testing::start(*app_, exe_desktop::on_run_event);
  ASSERT_TRUE(started.has_value()) << started.error().message;
  webview::testing::drain(app_->handle());

  auto indicator = app_->handle().get_webview_window("indicator");
  ASSERT_TRUE(indicator.has_value());
  // 56 x 240 physical at scale 2 on a (0, 50, 2880, 1750) work area: logical (1412, 402.5).
  EXPECT_EQ(indicator->outer_size()->width, 56u);
  auto position = indicator->outer_position();
  ASSERT_TRUE(position.has_value());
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
  ASSERT_TRUE(app_->handle().manage(std::move(existing)));
  ASSERT_TRUE(webview::testing::start(*app_, exe_desktop::on_run_event).has_value());
  EXPECT_EQ(app_->handle().state<session_monitor::SessionsState>()->data.lock()->version, 41u);
}

TEST(RunApp, FailedContextCreationExitsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exe_desktop::run_app_with([]() -> webview::Context { throw std::runtime_error("boom"); },
                                        webview::BackendKind::Testing),
              ::testing::ExitedWithCode(101), "creation of the generated context failed");
}
