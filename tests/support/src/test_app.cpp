/*
 * Builds window configurations and minimal contexts for tests. TestApp builds an app from a
 * context, keeps its handle, runs an optional hook and starts it on the testing backend, recording
 * each run event it gets.
 */
#include "test_support/test_app.hpp"

#include <stdexcept>

namespace test_support {

webview::WindowConfig window_config(const std::string& label, double width, double height) {
  webview::WindowConfig c;
  c.label = label;
  // The page comes from the label, so label "cage" gives "windows/cage.html".
  c.url = "windows/" + label + ".html";
  c.title = label;
  c.width = width;
  c.height = height;
  return c;
}

webview::Context test_context(const std::vector<std::string>& labels, const std::string& identifier) {
  webview::Context ctx;
  ctx.package.name = "Test";
  ctx.config.product_name = "Test";
  ctx.config.identifier = identifier;
  for (const auto& label : labels) ctx.config.windows.push_back(window_config(label));
  return ctx;
}

TestApp::TestApp(webview::Context context, webview::Builder builder,
                 const std::function<void(const webview::AppHandle&)>& before_start) {
  auto built = builder.build(std::move(context));
  // A failed build throws with the builder's message, and the app is then never started.
  if (!built) throw std::runtime_error(built.error().message);
  app.emplace(std::move(*built));
  handle.emplace(app->handle());
  // The hook runs once the handle exists but before start, so what it sets is in place before any
  // run event.
  if (before_start) before_start(*handle);
  // Each run event is appended to this object's run_events in the order it arrives.
  auto started = webview::testing::start(*app, [this](const webview::AppHandle&, const webview::RunEvent& e) {
    run_events.push_back(e);
  });
  if (!started) throw std::runtime_error(started.error().message);
}

}  // namespace test_support
