// The framework's entry point of page messages ({"id":N,"cmd":...,"payload":...}) on any
// text, from the page of a window that may use the event commands, against an application
// on the testing backend. Deeply nested messages are among the seeds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core.hpp"
#include "webview/testing.hpp"
#include "webview/webview.hpp"

namespace {

webview::AppHandle& application() {
  static webview::AppHandle* handle = [] {
    webview::Context ctx;
    ctx.package.name = "Fuzz";
    ctx.config.product_name = "Fuzz";
    ctx.config.identifier = "dev.bladecage.fuzz";
    webview::WindowConfig cage;
    cage.label = "cage";
    cage.url = "windows/cage.html";
    ctx.config.windows = {cage};
    webview::Grant grant;
    grant.windows.push_back(*webview::Pattern::compile("cage"));
    for (const char* key : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to"})
      ctx.authority.allowed.push_back({key, {grant}});
    webview::Builder builder = webview::testing::builder();
    builder.invoke_handler([](const webview::AppHandle&, webview::InvokeRequest& request) {
      request.resolver.resolve("null");
      return request.command == "echo";
    });
    static auto app = builder.build(std::move(ctx));
    if (!app || !webview::testing::start(*app, [](const webview::AppHandle&, const webview::RunEvent&) {})) std::abort();
    static webview::AppHandle h = app->handle();
    // A native listener of every emitted event name that pages emit in the seeds.
    h.listen("e", [](std::string_view payload) { (void)payload.size(); });
    return &h;
  }();
  return *handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& app = application();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  webview::handle_page_message(*app.core(), "cage", text);
  // Keep what one input leaves behind from piling up over millions of inputs.
  webview::drop_page_listeners(*app.core(), "cage");
  webview::testing::clear_sent_events(app);
  webview::testing::clear_answers(app);
  return 0;
}
