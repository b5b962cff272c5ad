// The `update` window hides on a close request and can be shown again.
#include <gtest/gtest.h>

#include "exe_desktop/app.hpp"
#include "exe_desktop/config.hpp"
#include "webview/testing.hpp"

namespace {

namespace wt = webview::testing;

TEST(UpdateWindowClose, ACloseRequestHidesTheWindowWhichOpensAgainLater) {
  ::setenv("CLAUDE_CONFIG_DIR", "/nonexistent-bladecage-test", 1);
  // The app is built on the testing backend from the embedded assets, with the config folder
  // pointed just above at a path that does not exist.
  auto app = exe_desktop::make_builder(webview::testing::builder())
                 .build(exe_desktop::build_generated_context(exe_desktop::embedded_asset_store()));
  ASSERT_TRUE(app.has_value()) << app.error().message;
  // The app runs with its own run-event handler, so the events sent below pass through it.
  ASSERT_TRUE(wt::start(*app, exe_desktop::on_run_event).has_value());
  const auto handle = app->handle();
  // This handle is kept and reused after the close. Looking the window up again afterwards shows
  // the close request left it alive.
  auto update = handle.get_webview_window("update");
  ASSERT_TRUE(update.has_value());
  ASSERT_TRUE(update->show().has_value());

  wt::window_event(handle, "update", webview::WindowEventKind::CloseRequested);
  ASSERT_TRUE(handle.get_webview_window("update").has_value()) << "the window is kept";
  // The handle fetched before the close still answers, and it reports the window hidden rather
  // than gone.
  EXPECT_FALSE(update->is_visible().value());

  ASSERT_TRUE(update->show().has_value());
  EXPECT_TRUE(handle.get_webview_window("update")->is_visible().value());

  // Other events change nothing; a close request on `cage` hides that window alone.
  wt::window_event(handle, "update", webview::WindowEventKind::Focused);
  EXPECT_TRUE(update->is_visible().value());
  wt::window_event(handle, "cage", webview::WindowEventKind::CloseRequested);
  ASSERT_TRUE(handle.get_webview_window("cage").has_value());
  EXPECT_FALSE(handle.get_webview_window("cage")->is_visible().value());
  EXPECT_TRUE(update->is_visible().value());
}

}  // namespace
