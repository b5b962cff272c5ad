#include "exe_desktop/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include "app_updater/update_loop.hpp"
#include "app_updater/update_state.hpp"
#include "app_indicator/hover.hpp"
#include "app_indicator/install.hpp"
#include "app_pointer_tracker/macos_pointer_tracker.hpp"
#include "exe_desktop/config.hpp"
#include "notification/notification.hpp"
#include "exe_desktop/dispatch.hpp"
#include "exe_desktop/install_at_exit.hpp"
#include "exe_desktop/update_window_close.hpp"
#include "exe_desktop/tray.hpp"
#include "panel/panel.hpp"
#include "runtime/thread.hpp"
#include "session_monitor/sources.hpp"
#include "session_monitor/config_dir.hpp"
#include "session_monitor/session.hpp"
#include "session_monitor/watcher.hpp"
#include "store/store.hpp"
#include "updater/updater.hpp"

namespace exe_desktop {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::exit(101);
}

namespace {

constexpr std::size_t kStartupStack = 8u << 20;   // 8 MiB
constexpr std::size_t kBackgroundStack = 2u << 20;  // 2 MiB

void spawn_background(std::string name, std::function<void()> body) {
  auto thread = runtime::spawn_thread(
      {.name = std::move(name), .stack_size = kBackgroundStack, .detached = true}, std::move(body));
  if (!thread) fatal("failed to spawn thread: " + thread.error().message());
}

}  // namespace

webview::Result<void> place_indicator(const webview::WebviewWindow& indicator) {
  auto primary = indicator.primary_monitor();
  if (!primary) return std::unexpected(primary.error());
  if (!primary->has_value()) return {};
  const webview::Monitor& monitor = **primary;
  const double x = monitor.work_area_position.x;
  const double y = monitor.work_area_position.y;
  const double w = monitor.work_area_size.width;
  const double h = monitor.work_area_size.height;
  const double s = monitor.scale_factor;

  auto size = indicator.outer_size();
  if (!size) return std::unexpected(size.error());
  auto window_scale = indicator.scale_factor();
  if (!window_scale) return std::unexpected(window_scale.error());
  const double width = size->width;
  const double height = size->height;
  const double ws = *window_scale;

  const double left = x / s + w / s - width / ws;
  const double top = y / s + (h / s - height / ws) * 0.5;
  return indicator.set_position(webview::LogicalPosition{left, top});
}

webview::Result<void> setup_app(webview::App& app) {
  const webview::AppHandle handle = app.handle();

  // The session snapshot, empty at version 0, before the watcher that fills it.
  handle.manage(session_monitor::SessionsState{});

  // The agent's configuration directory and the agent list (empty without a directory).
  session_monitor::AgentList agents;
  if (auto dir = session_monitor::agent_config_dir())
    agents.push_back(session_monitor::new_claude_code_agent(*dir));

  // The session watcher, for the rest of the run.
  auto shared_agents = std::make_shared<session_monitor::AgentList>(std::move(agents));
  spawn_background("session-watcher", [handle, shared_agents] {
    session_monitor::session_watcher_loop(handle, std::move(*shared_agents));
  });

  // The tray icon with its click handler; without it the application has no way in.
  auto tray = create_tray_icon(handle);
  if (!tray) return std::unexpected(tray.error());
  // The tray window it opens closes again when it loses the focus, as a menu-bar popup
  // does: to the update window or the cage that its items open, or to a click elsewhere.
  close_tray_window_on_focus_out(handle);

  // The badge follows the update offer; the listeners hold the only handles of the icon.
  listen_for_offer_badge(handle, *tray);

  // The hover controller's state, before the card panel's delegate can use it.
  handle.manage(app_indicator::HoverState{});

  // The indicator: placed at the right edge of the primary monitor, made a floating panel
  // with the card beside it, then shown.
  if (auto indicator = handle.get_webview_window("indicator")) {
    if (auto placed = place_indicator(*indicator); !placed) return placed;
    // Its pointer tracker (the hook runs on the main thread: at once).
    handle.run_on_main_thread([window = *indicator] { app_pointer_tracker::install_pointer_tracker(window); });
    // A floating, non-activating panel.
    app_indicator::install_indicator_panel(*indicator);
    // The card beside it, a panel that reports the pointer entering and leaving it.
    if (auto details = handle.get_webview_window("blade-details"))
      app_indicator::install_blade_details_panel(handle, *details);
    if (auto shown = indicator->show(); !shown) return shown;
  }

  // The cage: its pointer tracker, and a close from its title bar only hides it, so that
  // the tray's "Open BladeCage" brings it back with its page and blades as they are.
  if (auto cage = handle.get_webview_window("cage")) {
    handle.run_on_main_thread([window = *cage] { app_pointer_tracker::install_pointer_tracker(window); });
    cage->on_window_event([window = *cage](const webview::WindowEvent& event) {
      hide_cage_window_on_close(window, event);
    });
  }

  // The update state: nothing pending, nothing waiting, not put off.
  handle.manage(app_updater::UpdateState{});

  // A close request on `update` hides it: the window is made once and opened again.
  if (auto update = handle.get_webview_window("update")) {
    update->on_window_event([window = *update](const webview::WindowEvent& event) {
      hide_update_window_on_close(window, event);
    });
  }

  // The update thread: first check after 60 s, then daily.
  spawn_background("", [handle] { app_updater::update_loop(handle); });

  return {};
}

void on_run_event(const webview::AppHandle& app, const webview::RunEvent& event) {
  // Only the exit does anything; an exit request is never vetoed.
  if (event.kind == webview::RunEventKind::Exit) install_at_exit(app);
}

webview::Builder make_builder(webview::Builder builder) {
  // Plug-ins, in this order as they are built: updater, notification, key-value store,
  // floating panels.
  builder.plugin(updater::make_plugin());
  builder.plugin(notification::make_plugin());
  builder.plugin(store::make_plugin());
  builder.plugin(panel::make_plugin());  // last: its panel registry exists before the setup hook
  builder.invoke_handler(handle_invoke);
  builder.setup(setup_app);
  return builder;
}

void run_app_with(ContextFactory make_context, webview::Builder base) {
  webview::Builder builder = make_builder(std::move(base));

  std::optional<webview::Context> context;
  bool failed = false;
  auto thread = runtime::spawn_thread(
      {.name = "generated-ctx", .stack_size = kStartupStack, .detached = false}, [&] {
        try {
          context.emplace(make_context());
        } catch (const std::exception& e) {
          std::fprintf(stderr, "the creation of the generated context failed: %s\n", e.what());
          failed = true;
        } catch (...) {
          std::fprintf(stderr, "the creation of the generated context failed\n");
          failed = true;
        }
      });
  if (!thread) fatal("unable to create thread with 8MiB stack: " + thread.error().message());
  if (auto joined = thread->join(); !joined)
    fatal("failed to join thread: " + joined.error().message());
  if (failed || !context) {
    std::fflush(stderr);
    std::exit(101);
  }

  auto app = builder.build(std::move(*context));
  if (!app) fatal("error while running the application: " + app.error().message);
  const int code = app->run(on_run_event);
  std::fflush(stdout);
  std::exit(code);
}

void run_app() {
  run_app_with([] { return context_creation_closure(embedded_asset_store()); });
}

}  // namespace exe_desktop
