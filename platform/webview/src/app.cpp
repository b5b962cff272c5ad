// The application handle, the application and its builder.
#include <utility>

#include <glib.h>

#include "core.hpp"

namespace webview {

// ---- application handle -----------------------------------------------------------------

AppHandle::AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

bool AppHandle::manage_any(std::type_index type, std::shared_ptr<void> value) const {
  // try_emplace keeps the first value registered for a type. A later value for the same type is
  // not stored, is released when this call returns, and the answer is false.
  std::lock_guard lock(core_->state_mutex);
  return core_->states.try_emplace(type, std::move(value)).second;
}

void* AppHandle::state_any(std::type_index type) const {
  std::lock_guard lock(core_->state_mutex);
  auto it = core_->states.find(type);
  // The pointer is to the object the shared_ptr owns, so it does not move when the map grows.
  return it == core_->states.end() ? nullptr : it->second.get();
}

std::optional<WebviewWindow> AppHandle::get_webview_window(std::string_view label) const {
  // The label is checked only at this moment against the backend's list; a label not listed gives
  // nullopt.
  if (!core_->backend->has_window(label)) return std::nullopt;
  return WebviewWindow(core_->backend, std::string(label));
}

std::vector<std::string> AppHandle::window_labels() const { return core_->backend->labels(); }

Result<void> AppHandle::emit(std::string_view event, std::string_view payload_json) const {
  // No label makes the event a broadcast to every page and native listener.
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
  // An id that is unknown or already removed changes nothing.
  std::erase_if(core_->native_listeners, [&](const NativeListenerEntry& n) { return n.id == id; });
}

void AppHandle::run_on_main_thread(std::function<void()> fn) const {
  // On the main thread fn runs inline before this returns. Elsewhere it is only posted, and this
  // returns without waiting for it.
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
  // Example with identifier `my.app`: XDG_DATA_HOME `/data` gives `/data/my.app`. A relative
  // XDG_DATA_HOME with home `/home/u` gives `/home/u/.local/share/my.app`.
  const std::string home = g_get_home_dir();
  if (!home.starts_with('/')) return std::nullopt;
  return home + "/.local/share/" + id;
}

Plugin* AppHandle::plugin(std::string_view name) const {
  // plugin_names is filled in build, parallel to plugins. If two plug-ins share a name, the one
  // registered first is found.
  for (std::size_t i = 0; i < core_->plugins.size(); ++i)
    if (core_->plugin_names[i] == name) return core_->plugins[i].get();
  return nullptr;
}

// ---- application and builder -----------------------------------------------------------

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

AppHandle App::handle() const { return AppHandle(core_); }

int App::run(RunEventCallback on_run_event) {
  // The callback is stored before the backend runs, so events the backend dispatches during the
  // run can reach it.
  core_->on_run_event = std::move(on_run_event);
  return core_->backend->run(core_);
}

// make_gtk_backend is the default factory; the testing builder passes its own.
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
  // The factory is called once per build, so each application gets its own backend.
  auto backend = make_backend_();
  // The last handle may go on any thread; the core (its plug-ins, its windows) is
  // released on the main thread all the same.
  std::shared_ptr<AppCore> core(new AppCore, [](AppCore* c) {
    std::shared_ptr<Backend> b = c->backend;
    // Without a backend there is no main context to post to, so the core is deleted at once.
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
  // The asset source's setup runs before the backend's build.
  if (core->context.assets) core->context.assets->setup();
  // The backend's build runs only after the invoke handler, setup hook and plug-ins are in the
  // core.
  if (auto ready = core->backend->build(core); !ready) return std::unexpected(ready.error());
  AppHandle app(core);
  // Plug-ins are initialised in registration order after the backend is built. The first failure
  // ends the build, and the plug-ins after it are never initialised.
  for (std::size_t i = 0; i < core->plugins.size(); ++i) {
    const Json& all = core->context.config.plugins;
    static const Json none;
    const std::string& name = core->plugin_names[i];
    // Each plug-in gets its entry of config.plugins by name, or else a null Json. For example,
    // {"log":{"level":1}} hands {"level":1} to `log` and null to every other plug-in.
    const Json& settings = all.is_object() && all.contains(name) ? all[name] : none;
    if (auto ok = core->plugins[i]->initialize(app, settings); !ok)
      return std::unexpected(Error{"failed to initialize plugin `" + name + "`: " + ok.error().message});
  }
  return App(core);
}

}  // namespace webview
