// The backend-independent part of the framework: builder, application handle, managed
// state, events, command routing and window handles.
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <utility>

#include <glib.h>

#include "core.hpp"

namespace webview {

// ---- backend base ----------------------------------------------------------------------

std::vector<std::string> Backend::labels() const {
  std::lock_guard lock(labels_mutex_);
  return labels_;
}

bool Backend::has_window(std::string_view label) const {
  std::lock_guard lock(labels_mutex_);
  return std::ranges::find(labels_, label) != labels_.end();
}

void Backend::add_label(const std::string& label) {
  std::lock_guard lock(labels_mutex_);
  if (std::ranges::find(labels_, label) == labels_.end()) labels_.push_back(label);
}

void Backend::remove_label(std::string_view label) {
  std::lock_guard lock(labels_mutex_);
  std::erase(labels_, label);
}

bool Backend::enqueue(std::function<void()> fn) {
  std::lock_guard lock(queue_mutex_);
  if (closed_) return false;
  queue_.push_back(std::move(fn));
  return true;
}

void Backend::run_queue() {
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(queue_mutex_);
      batch.swap(queue_);
    }
    if (batch.empty()) return;
    for (auto& fn : batch) {
      fn();
      fn = nullptr;  // destroy captured state on the main thread, in order
    }
  }
}

void Backend::close_queue() {
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
}

bool Backend::queue_empty() const {
  std::lock_guard lock(queue_mutex_);
  return queue_.empty();
}

bool Backend::queue_closed() const {
  std::lock_guard lock(queue_mutex_);
  return closed_;
}

// ---- the loop's policy ------------------------------------------------------------------

int Backend::run(const std::shared_ptr<AppCore>& core) {
  run_impl(core);
  finish_loop();
  if (restart_requested()) relaunch();
  return exit_code();
}

bool Backend::request_restart() {
  if (queue_closed()) return false;
  restart_.store(true);
  request_exit(0);
  return true;
}

void Backend::restart() {
  if (request_restart() && !is_main_thread()) wait_for_relaunch_impl();
}

Result<void> Backend::start_ready() {
  auto c = core();
  Result<void> started = c ? start_loop(*c) : Result<void>{};
  std::optional<int> pending;
  {
    std::lock_guard lock(loop_mutex_);
    ready_ = true;
    pending = pending_exit_;
  }
  if (started && pending) end_loop(*pending);
  return started;
}

void Backend::loop_ready() {
  if (auto started = start_ready(); !started) {
    std::fprintf(stderr, "Failed to setup app: %s\n", started.error().message.c_str());
    std::fflush(stderr);
    std::exit(1);
  }
}

void Backend::request_exit(int code) {
  if (!is_main_thread()) {
    post([this, code] { request_exit(code); });
    return;
  }
  {
    std::lock_guard lock(loop_mutex_);
    if (!ready_) {  // before the loop is ready (or inside the setup hook): leave once it is
      if (!pending_exit_) pending_exit_ = code;
      return;
    }
  }
  end_loop(code);
}

int Backend::end_loop(int code) {
  {
    std::lock_guard lock(loop_mutex_);
    if (exiting_) return exit_code_;
    exiting_ = true;
    exit_code_ = code;
  }
  if (auto c = core()) dispatch_run_event(*c, RunEvent{.kind = RunEventKind::ExitRequested, .exit_code = code});
  quit_impl();
  return code;
}

void Backend::finish_loop() {
  int code;
  {
    std::lock_guard lock(loop_mutex_);
    if (exit_passed_) return;
    exit_passed_ = true;
    code = exit_code_;
  }
  if (auto c = core()) dispatch_run_event(*c, RunEvent{.kind = RunEventKind::Exit, .exit_code = code});
  close_queue();
}

int Backend::exit_code() const {
  std::lock_guard lock(loop_mutex_);
  return exit_code_;
}

Error window_missing(std::string_view label) {
  return Error{"the window `" + std::string(label) + "` does not exist"};
}

// ---- resolver --------------------------------------------------------------------------

struct Resolver::Shared {
  std::atomic<bool> answered{false};
  Sink sink;
};

Resolver::Resolver(Sink sink) : shared_(std::make_shared<Shared>()) { shared_->sink = std::move(sink); }

void Resolver::resolve(std::string json_text) {
  if (!shared_ || shared_->answered.exchange(true)) return;
  if (shared_->sink) shared_->sink(true, std::move(json_text));
}

void Resolver::reject(std::string error_text) {
  if (!shared_ || shared_->answered.exchange(true)) return;
  if (shared_->sink) shared_->sink(false, std::move(error_text));
}

bool Resolver::answered() const { return shared_ && shared_->answered.load(); }

// ---- run events and windows ------------------------------------------------------------

void dispatch_run_event(AppCore& core, const RunEvent& event) {
  AppHandle app = core.handle();
  for (auto& plugin : core.plugins) plugin->on_run_event(app, event);
  if (core.on_run_event) core.on_run_event(app, event);
}

Result<void> start_loop(AppCore& core) {
  for (const auto& window : core.context.config.windows) {
    if (!window.create) continue;
    if (auto made = core.backend->create_window(window); !made) return made;
  }
  if (core.setup) {
    App app(core.self.lock());
    if (auto done = core.setup(app); !done) return done;
  }
  dispatch_run_event(core, RunEvent{.kind = RunEventKind::Ready});
  return {};
}

bool deliver_window_event(AppCore& core, const std::string& label, WindowEventKind kind) {
  std::vector<std::shared_ptr<std::function<void(const WindowEvent&)>>> listeners;
  {
    std::lock_guard lock(core.window_listeners_mutex);
    if (auto it = core.window_listeners.find(label); it != core.window_listeners.end())
      listeners = it->second;
  }
  bool prevented = false;
  WindowEvent event{kind, kind == WindowEventKind::CloseRequested ? &prevented : nullptr};
  for (auto& listener : listeners) (*listener)(event);
  dispatch_run_event(core, RunEvent{.kind = RunEventKind::WindowEvent, .label = label, .window_event = kind});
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
  ListenerId id = core.next_listener_id++;
  std::lock_guard lock(core.listeners_mutex);
  core.page_listeners.push_back(PageListener{id, label, std::move(event), std::move(target)});
  return id;
}

namespace {

// A page listener without a target hears broadcasts and events sent to its own window;
// one with a target hears only events sent to that label.
bool page_hears(const PageListener& l, const std::optional<std::string_view>& to) {
  if (!to) return !l.target;
  return l.target ? *l.target == *to : l.window_label == *to;
}

Result<void> emit_event(AppCore& core, std::optional<std::string_view> to, std::string_view event,
                        std::string_view payload_json) {
  if (!Json::accept(payload_json))
    return std::unexpected(Error{"the payload of event `" + std::string(event) + "` is not valid JSON"});
  std::vector<std::pair<std::string, ListenerId>> pages;
  std::vector<std::shared_ptr<NativeListener>> natives;
  {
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

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Reads an event target: null (any), a label, or an object with a `label` member.
Result<std::optional<std::string>> read_target(const Json& payload, const char* key) {
  if (!payload.is_object() || !payload.contains(key) || payload[key].is_null()) return std::nullopt;
  const Json& t = payload[key];
  if (t.is_string()) return t.get<std::string>();
  if (t.is_object() && t.contains("label") && t["label"].is_string()) return t["label"].get<std::string>();
  if (t.is_object() && (!t.contains("label") || t["label"].is_null())) return std::nullopt;
  return std::unexpected(Error{std::string("invalid `") + key + "`: expected null or a window label"});
}

Result<std::string> read_string(const Json& payload, const char* key) {
  if (!payload.is_object() || !payload.contains(key))
    return std::unexpected(Error{std::string("missing required key `") + key + "`"});
  if (!payload[key].is_string())
    return std::unexpected(Error{std::string("invalid `") + key + "`: expected a string"});
  return payload[key].get<std::string>();
}

void event_command(AppCore& core, const std::string& label, const std::string& command,
                   const Json& payload, Resolver& resolver) {
  auto fail = [&](const Error& e) { resolver.reject(command + ": " + e.message); };
  if (command == "plugin:event|listen") {
    auto event = read_string(payload, "event");
    if (!event) return fail(event.error());
    auto target = read_target(payload, "target");
    if (!target) return fail(target.error());
    ListenerId id = add_page_listener(core, label, std::move(*event), std::move(*target));
    return resolver.resolve(std::to_string(id));
  }
  if (command == "plugin:event|unlisten") {
    if (!payload.is_object() || !payload.contains("eventId") || !payload["eventId"].is_number_integer() ||
        payload["eventId"].get<std::int64_t>() < 0)
      return fail(Error{"missing or invalid `eventId`"});
    auto id = payload["eventId"].get<ListenerId>();
    {
      std::lock_guard lock(core.listeners_mutex);
      std::erase_if(core.page_listeners, [&](const PageListener& l) { return l.id == id && l.window_label == label; });
    }
    return resolver.resolve("null");
  }
  if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
    auto event = read_string(payload, "event");
    if (!event) return fail(event.error());
    std::string body = payload.is_object() && payload.contains("payload") ? dump(payload["payload"]) : "null";
    Result<void> sent;
    if (command == "plugin:event|emit") {
      sent = emit_event(core, std::nullopt, *event, body);
    } else {
      auto target = read_target(payload, "target");
      if (!target) return fail(target.error());
      sent = *target ? emit_event(core, std::string_view(**target), *event, body)
                     : emit_event(core, std::nullopt, *event, body);
    }
    if (!sent) return fail(sent.error());
    return resolver.resolve("null");
  }
  resolver.reject("the command " + command + " is not available in this application");
}

}  // namespace

void route_command(AppCore& core, const std::string& label, const std::string& command,
                   Payload payload, Resolver resolver) {
  if (command.starts_with("plugin:")) {
    if (!core.context.authority.allows(command, label)) {
      resolver.reject(command + " not allowed on window \"" + label + "\"");
      return;
    }
    static const Json empty = Json::object();
    const Json* json = std::get_if<Json>(&payload);
    event_command(core, label, command, json ? *json : empty, resolver);
    return;
  }
  InvokeRequest request{command, std::move(payload), label, resolver};
  bool handled = core.invoke_handler && core.invoke_handler(core.handle(), request);
  if (!handled) resolver.reject("Command " + command + " not found");
}

void handle_page_message(AppCore& core, const std::string& label, std::string_view text) {
  // The reader itself keeps its own stack, but writing a value out again (an event's
  // payload) recurses once per level: a page could end the process with a deep enough
  // message. Containers below the limit are dropped while reading, and the request is
  // refused.
  bool too_deep = false;
  Json::parser_callback_t limit = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    if (event != Json::parse_event_t::object_start && event != Json::parse_event_t::array_start) return true;
    if (static_cast<std::size_t>(depth) < kMaxPageMessageDepth) return true;
    too_deep = true;
    return false;  // dropped with everything in it
  };
  Json message = Json::parse(text, limit, false);
  if (!message.is_object() || !message.contains("id") || !message["id"].is_number_unsigned()) return;
  auto id = message["id"].get<std::uint64_t>();
  std::weak_ptr<Backend> backend = core.backend;
  Resolver resolver([backend, label, id](bool ok, std::string answer) {
    if (auto b = backend.lock()) b->deliver_answer(label, id, ok, answer);
  });
  if (too_deep) {
    resolver.reject("the request is nested deeper than " + std::to_string(kMaxPageMessageDepth) + " levels");
    return;
  }
  if (!message.contains("cmd") || !message["cmd"].is_string()) {
    resolver.reject("the request names no command");
    return;
  }
  Json payload = message.contains("payload") ? std::move(message["payload"]) : Json::object();
  route_command(core, label, message["cmd"].get<std::string>(), std::move(payload), std::move(resolver));
}

// ---- application handle -----------------------------------------------------------------

AppHandle::AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

bool AppHandle::manage_any(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->state_mutex);
  return core_->states.try_emplace(type, std::move(value)).second;
}

void* AppHandle::state_any(std::type_index type) const {
  std::lock_guard lock(core_->state_mutex);
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second.get();
}

std::optional<WebviewWindow> AppHandle::get_webview_window(std::string_view label) const {
  if (!core_->backend->has_window(label)) return std::nullopt;
  return WebviewWindow(core_->backend, std::string(label));
}

std::vector<std::string> AppHandle::window_labels() const { return core_->backend->labels(); }

Result<void> AppHandle::emit(std::string_view event, std::string_view payload_json) const {
  return emit_event(*core_, std::nullopt, event, payload_json);
}

Result<void> AppHandle::emit_to(std::string_view label, std::string_view event,
                                std::string_view payload_json) const {
  return emit_event(*core_, label, event, payload_json);
}

ListenerId AppHandle::listen(std::string event, NativeListener listener) const {
  ListenerId id = core_->next_listener_id++;
  std::lock_guard lock(core_->listeners_mutex);
  core_->native_listeners.push_back(
      NativeListenerEntry{id, std::move(event), std::make_shared<NativeListener>(std::move(listener))});
  return id;
}

void AppHandle::unlisten(ListenerId id) const {
  std::lock_guard lock(core_->listeners_mutex);
  std::erase_if(core_->native_listeners, [&](const NativeListenerEntry& n) { return n.id == id; });
}

void AppHandle::run_on_main_thread(std::function<void()> fn) const {
  if (core_->backend->is_main_thread()) {
    fn();
    return;
  }
  core_->backend->post(std::move(fn));
}

void AppHandle::exit(int code) const { core_->backend->request_exit(code); }

void AppHandle::restart() const { core_->backend->restart(); }

const PackageInfo& AppHandle::package_info() const { return core_->context.package; }

const Config& AppHandle::config() const { return core_->context.config; }

std::optional<std::string> AppHandle::app_data_dir() const {
  const std::string& id = core_->context.config.identifier;
  // GLib reads the folder once per process. It takes XDG_DATA_HOME as it is, but a relative
  // one is to be ignored: then the folder under the home folder (HOME, else the user
  // database's) that GLib falls back to without it. No absolute home folder: no data folder.
  if (const std::string data = g_get_user_data_dir(); data.starts_with('/')) return data + "/" + id;
  const std::string home = g_get_home_dir();
  if (!home.starts_with('/')) return std::nullopt;
  return home + "/.local/share/" + id;
}

Plugin* AppHandle::plugin(std::string_view name) const {
  for (std::size_t i = 0; i < core_->plugins.size(); ++i)
    if (core_->plugin_names[i] == name) return core_->plugins[i].get();
  return nullptr;
}

// ---- application and builder -----------------------------------------------------------

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

AppHandle App::handle() const { return AppHandle(core_); }

int App::run(RunEventCallback on_run_event) {
  core_->on_run_event = std::move(on_run_event);
  return core_->backend->run(core_);
}

Builder::Builder() : make_backend_(make_gtk_backend) {}

Builder::Builder(BackendFactory make_backend) : make_backend_(std::move(make_backend)) {}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Result<App> Builder::build(Context context) {
  auto backend = make_backend_();
  // The last handle may go on any thread; the core (its plug-ins, its windows) is
  // released on the main thread all the same.
  std::shared_ptr<AppCore> core(new AppCore, [](AppCore* c) {
    std::shared_ptr<Backend> b = c->backend;
    if (b) b->on_main_context([c] { delete c; }); else delete c;
  });
  core->self = core;
  core->context = std::move(context);
  core->backend = std::move(backend);
  core->backend->attach(core);
  core->invoke_handler = std::move(invoke_handler_);
  core->setup = std::move(setup_);
  core->plugins = std::move(plugins_);
  for (auto& p : core->plugins) core->plugin_names.push_back(p->name());
  if (core->context.assets) core->context.assets->setup();
  if (auto ready = core->backend->build(core); !ready) return std::unexpected(ready.error());
  AppHandle app(core);
  for (std::size_t i = 0; i < core->plugins.size(); ++i) {
    const Json& all = core->context.config.plugins;
    static const Json none;
    const std::string& name = core->plugin_names[i];
    const Json& settings = all.is_object() && all.contains(name) ? all[name] : none;
    if (auto ok = core->plugins[i]->initialize(app, settings); !ok)
      return std::unexpected(Error{"failed to initialize plugin `" + name + "`: " + ok.error().message});
  }
  return App(core);
}

// ---- window handles ----------------------------------------------------------------------

WebviewWindow::WebviewWindow(std::shared_ptr<Backend> backend, std::string label)
    : backend_(std::move(backend)), label_(std::move(label)) {}

namespace {

// A change: at once on the main thread, else posted without waiting.
Result<void> change(const std::shared_ptr<Backend>& backend, const std::string& label,
                    std::function<Result<void>(BackendWindow&)> fn) {
  if (backend->is_main_thread()) {
    BackendWindow* w = backend->window(label);
    if (w == nullptr) return std::unexpected(window_missing(label));
    return fn(*w);
  }
  if (!backend->has_window(label)) return std::unexpected(window_missing(label));
  std::weak_ptr<Backend> weak = backend;
  if (!backend->post([weak, label, fn = std::move(fn)] {
        if (auto b = weak.lock())
          if (BackendWindow* w = b->window(label)) (void)fn(*w);
      }))
    return std::unexpected(Error{"the event loop is not running"});
  return {};
}

template <class T>
Result<T> ask(const std::shared_ptr<Backend>& backend, const std::string& label,
              std::function<Result<T>(BackendWindow&)> fn) {
  Backend* b = backend.get();
  return b->query<T>([b, &label, &fn]() -> Result<T> {
    BackendWindow* w = b->window(label);
    if (w == nullptr) return std::unexpected(window_missing(label));
    return fn(*w);
  });
}

}  // namespace

Result<void> WebviewWindow::show() const {
  return change(backend_, label_, [](BackendWindow& w) { return w.show(); });
}
Result<void> WebviewWindow::hide() const {
  return change(backend_, label_, [](BackendWindow& w) { return w.hide(); });
}
Result<void> WebviewWindow::center() const {
  return change(backend_, label_, [](BackendWindow& w) { return w.center(); });
}
Result<void> WebviewWindow::set_focus() const {
  return change(backend_, label_, [](BackendWindow& w) { return w.set_focus(); });
}
Result<void> WebviewWindow::set_position(Position position) const {
  return change(backend_, label_, [position](BackendWindow& w) -> Result<void> {
    if (const auto* p = std::get_if<PhysicalPosition>(&position)) return w.set_position(*p);
    const auto& l = std::get<LogicalPosition>(position);
    auto scale = w.scale_factor();
    if (!scale) return std::unexpected(scale.error());
    return w.set_position(PhysicalPosition{static_cast<std::int32_t>(std::lround(l.x * *scale)),
                                           static_cast<std::int32_t>(std::lround(l.y * *scale))});
  });
}
Result<PhysicalPosition> WebviewWindow::outer_position() const {
  return ask<PhysicalPosition>(backend_, label_, [](BackendWindow& w) { return w.outer_position(); });
}
Result<PhysicalSize> WebviewWindow::outer_size() const {
  return ask<PhysicalSize>(backend_, label_, [](BackendWindow& w) { return w.outer_size(); });
}
Result<double> WebviewWindow::scale_factor() const {
  return ask<double>(backend_, label_, [](BackendWindow& w) { return w.scale_factor(); });
}
Result<bool> WebviewWindow::is_visible() const {
  return ask<bool>(backend_, label_, [](BackendWindow& w) { return w.is_visible(); });
}
Result<std::optional<Monitor>> WebviewWindow::current_monitor() const {
  return ask<std::optional<Monitor>>(backend_, label_, [](BackendWindow& w) { return w.current_monitor(); });
}
Result<std::optional<Monitor>> WebviewWindow::primary_monitor() const {
  Backend* b = backend_.get();
  return b->query<std::optional<Monitor>>([b] { return b->primary_monitor(); });
}

std::optional<AppHandle> WebviewWindow::app_handle() const {
  auto core = backend_->core();
  if (!core) return std::nullopt;
  return AppHandle(std::move(core));
}

void WebviewWindow::on_window_event(std::function<void(const WindowEvent&)> listener) const {
  auto core = backend_->core();
  if (!core) return;
  std::lock_guard lock(core->window_listeners_mutex);
  core->window_listeners[label_].push_back(
      std::make_shared<std::function<void(const WindowEvent&)>>(std::move(listener)));
}

Result<void*> WebviewWindow::ns_window() const {
  return ask<void*>(backend_, label_, [](BackendWindow& w) { return w.ns_window(); });
}

void* WebviewWindow::native_window() const {
  auto native = ask<void*>(backend_, label_, [](BackendWindow& w) -> Result<void*> { return w.native(); });
  return native ? *native : nullptr;
}

}  // namespace webview
