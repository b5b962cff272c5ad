#pragma once
// An application on the testing backend with the panel plug-in and the windows asked for,
// started after the monitors are in place.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_indicator/hover.hpp"
#include "panel/panel.hpp"
#include "test_support/test_app.hpp"
#include "webview/testing.hpp"

namespace indicator_test {

// A hidden, undecorated window above the others, as the panels' windows are.
inline webview::WindowConfig window(const std::string& label, double w, double h) {
  webview::WindowConfig c = test_support::window_config(label, w, h);
  c.visible = false;
  c.decorations = false;
  c.always_on_top = true;
  c.skip_taskbar = true;
  return c;
}

inline webview::Monitor monitor(int x, int y, unsigned w, unsigned h, double scale) {
  webview::Monitor m;
  m.name = "test";
  m.position = {x, y};
  m.size = {w, h};
  m.work_area_position = {x, y};
  m.work_area_size = {w, h};
  m.scale_factor = scale;
  return m;
}

class TestApp {
 public:
  explicit TestApp(std::vector<webview::WindowConfig> windows, std::vector<webview::Monitor> monitors = {},
                   std::function<webview::Result<void>(webview::App&)> setup = {}) {
    webview::Context context = test_support::test_context({});
    context.config.windows = std::move(windows);
    webview::Builder builder = webview::testing::builder();
    builder.plugin(panel::make_plugin());
    builder.setup([setup](webview::App& app) -> webview::Result<void> {
      app.handle().manage(app_indicator::HoverState{});
      return setup ? setup(app) : webview::Result<void>{};
    });
    app_.emplace(std::move(context), std::move(builder), [&monitors](const webview::AppHandle& handle) {
      if (!monitors.empty()) webview::testing::set_monitors(handle, std::move(monitors));
    });
  }
  ~TestApp() { webview::testing::stop(handle()); }

  [[nodiscard]] webview::AppHandle handle() const { return *app_->handle; }
  [[nodiscard]] webview::WebviewWindow window(const std::string& label) const {
    return *handle().get_webview_window(label);
  }

  // Runs the main thread's posted work until pred holds or the time is up.
  bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      webview::testing::drain(handle());
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

 private:
  std::optional<test_support::TestApp> app_;
};

}  // namespace indicator_test
