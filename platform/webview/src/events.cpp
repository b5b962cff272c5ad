// Run events, window events and the page and native listeners events are sent to.
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <utility>

#include "core.hpp"

namespace webview {

// ---- run events and windows ------------------------------------------------------------

void dispatch_run_event(AppCore& core, const RunEvent& event) {
  // One handle serves every receiver; plug-ins hear the event first, in registration order, and
  // the run-event callback last, so a plug-in cannot see how the callback reacted.
  AppHandle app = core.handle();
  for (auto& plugin : core.plugins) plugin->on_run_event(app, event);
  if (core.on_run_event) core.on_run_event(app, event);
}

Result<void> start_loop(AppCore& core) {
  // Entries whose create flag is off are skipped. The first window that fails stops the rest: its
  // error is answered, the setup hook never runs and Ready is not dispatched.
  for (const auto& window : core.context.config.windows) {
    if (!window.create) continue;
    if (auto made = core.backend->create_window(window); !made) return made;
  }
  if (core.setup) {
    App app(core.self.lock());
    // A failing setup hook answers its error before Ready, so no receiver hears Ready for a loop
    // whose setup failed.
    if (auto done = core.setup(app); !done) return done;
  }
  dispatch_run_event(core, RunEvent{.kind = RunEventKind::Ready});
  return {};
}

bool deliver_window_event(AppCore& core, const std::string& label, WindowEventKind kind) {
  // The listeners are copied under the lock and called after it is released, so a listener may add
  // or remove window listeners without deadlocking.
  std::vector<std::shared_ptr<std::function<void(const WindowEvent&)>>> listeners;
  {
    std::lock_guard lock(core.window_listeners_mutex);
    if (auto it = core.window_listeners.find(label); it != core.window_listeners.end())
      listeners = it->second;
  }
  bool prevented = false;
  // Only CloseRequested carries a pointer to prevented, so only a close request can be vetoed;
  // every other kind gets nullptr.
  WindowEvent event{kind, kind == WindowEventKind::CloseRequested ? &prevented : nullptr};
  for (auto& listener : listeners) (*listener)(event);
  dispatch_run_event(core, RunEvent{.kind = RunEventKind::WindowEvent, .label = label, .window_event = kind});
  // The window's page and window listeners are forgotten only after everyone has heard Destroyed.
  if (kind == WindowEventKind::Destroyed) {
    drop_page_listeners(core, label);
    std::lock_guard lock(core.window_listeners_mutex);
    core.window_listeners.erase(label);
  }
  return prevented;
}

// ---- events ----------------------------------------------------------------------------

void drop_page_listeners(AppCore& core, std::string_view label) {
  std::lock_guard lock(core.listeners_mutex);
  std::erase_if(core.page_listeners, [&](const PageListener& l) { return l.window_label == label; });
}

ListenerId add_page_listener(AppCore& core, const std::string& label, std::string event,
                             std::optional<std::string> target) {
  // The id comes from the atomic counter before the lock is taken; ids start at 1 and only grow.
  ListenerId id = core.next_listener_id++;
  std::lock_guard lock(core.listeners_mutex);
  core.page_listeners.push_back(PageListener{id, label, std::move(event), std::move(target)});
  return id;
}

namespace {

// A page listener without a target hears broadcasts and events sent to its own window;
// one with a target hears only events sent to that label.
bool page_hears(const PageListener& l, const std::optional<std::string_view>& to) {
  // For example, a broadcast reaches only untargeted listeners, while to = "main" reaches
  // untargeted listeners of window "main" and listeners in any window that target "main".
  if (!to) return !l.target;
  return l.target ? *l.target == *to : l.window_label == *to;
}

}  // namespace

Result<void> emit_event(AppCore& core, std::optional<std::string_view> to, std::string_view event,
                        std::string_view payload_json) {
  // The payload is checked before any listener is collected, so a refused event reaches no one.
  if (!Json::accept(payload_json))
    return std::unexpected(Error{"the payload of event `" + std::string(event) + "` is not valid JSON"});
  std::vector<std::pair<std::string, ListenerId>> pages;
  std::vector<std::shared_ptr<NativeListener>> natives;
  {
    // Matches are gathered under the lock and delivered after it, so deliveries never hold
    // listeners_mutex.
    std::lock_guard lock(core.listeners_mutex);
    for (const auto& l : core.page_listeners)
      if (l.event == event && page_hears(l, to)) pages.emplace_back(l.window_label, l.id);
    for (const auto& n : core.native_listeners)
      if (n.event == event) natives.push_back(n.fn);
  }
  std::string name(event), payload(payload_json);
  // WEBVIEW_TRACE_EVENTS=1 logs every broadcast for the end-to-end tests.
  static const bool trace = [] {
    const char* v = std::getenv("WEBVIEW_TRACE_EVENTS");
    return v != nullptr && std::string_view(v) == "1";
  }();
  if (trace)
    std::fprintf(stderr, "webview: event %s to %zu page listener(s): %s\n", name.c_str(), pages.size(),
                 payload.c_str());
  for (const auto& [label, id] : pages) core.backend->deliver_page_event(label, id, name, payload);
  for (const auto& fn : natives) (*fn)(payload_json);
  return {};
}

}  // namespace webview
