#pragma once
// An application on the framework's testing backend, started on the calling thread (which
// becomes its main thread): windows by label, no display.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "webview/testing.hpp"
#include "webview/webview.hpp"

namespace test_support {

// A window of the configuration: label, page "windows/<label>.html", title and size.
webview::WindowConfig window_config(const std::string& label, double width = 800, double height = 600);

// A context with these windows and nothing else.
webview::Context test_context(const std::vector<std::string>& labels, const std::string& identifier = "dev.bladecage.test");

struct TestApp {
  // Builds with builder and context, calls before_start (say, to set the monitors the
  // windows are placed on) and starts the loop's ready phase; throws on failure.
  explicit TestApp(webview::Context context = test_context({"cage"}),
                   webview::Builder builder = webview::testing::builder(),
                   const std::function<void(const webview::AppHandle&)>& before_start = {});
  std::optional<webview::App> app;
  std::optional<webview::AppHandle> handle;
  std::vector<webview::RunEvent> run_events;
};

}  // namespace test_support
