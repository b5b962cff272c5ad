#pragma once
// Process start, the setup hook and the run-event callback.
#include <functional>

#include "exe_desktop/asset_store.hpp"
#include "webview/webview.hpp"

namespace exe_desktop {

// The application's main: builds, runs and ends the process with the loop's exit code.
[[noreturn]] void run_app();

// run_app with the context factory chosen by the caller, on the backend of base (tests
// hand the testing library's builder).
using ContextFactory = std::function<webview::Context()>;
[[noreturn]] void run_app_with(ContextFactory make_context, webview::Builder base = webview::Builder());

// Assembles builder: plug-ins in their order, the command handler, the setup hook.
webview::Builder make_builder(webview::Builder builder = webview::Builder());

// The setup hook, run once on the main thread when the loop is ready.
webview::Result<void> setup_app(webview::App& app);

// The run-event callback.
void on_run_event(const webview::AppHandle& app, const webview::RunEvent& event);

// Puts `indicator` flush with the right edge of the primary monitor's work area,
// centred vertically. No primary monitor: the window stays where it is.
webview::Result<void> place_indicator(const webview::WebviewWindow& indicator);

// Ends the process with a message on standard error.
[[noreturn]] void fatal(std::string_view message);

}  // namespace exe_desktop
