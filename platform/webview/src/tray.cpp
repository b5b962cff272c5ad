// The backend-independent part of the tray icon: the builder, the handles and the
// main-thread rule of their operations.
#include <utility>

#include "tray_backend.hpp"

namespace webview {

// Made on first use under state_mutex; the reference stays valid because core keeps the registry's
// shared_ptr.
TrayRegistry& tray_registry(AppCore& core) {
  std::lock_guard lock(core.state_mutex);
  if (!core.trays) core.trays = std::make_shared<TrayRegistry>();
  return *core.trays;
}

// Linear search by exact id; a copy of the handle is returned, so it shares the icon's state.
std::optional<TrayIcon> find_tray(AppCore& core, std::string_view id) {
  TrayRegistry& registry = tray_registry(core);
  std::lock_guard lock(registry.mutex);
  for (const TrayIcon& icon : registry.icons)
    if (icon.id() == id) return icon;
  return std::nullopt;
}

namespace {

Result<void> check_icon(const std::optional<Icon>& icon) {
  if (!icon) return {};
  // Four bytes per pixel: a 16x16 icon needs exactly 1024 bytes, and a zero width or height is
  // refused. Having no icon at all passes.
  if (icon->width == 0 || icon->height == 0 ||
      icon->rgba.size() != std::size_t{icon->width} * icon->height * 4)
    return std::unexpected(Error{"the icon's pixels do not match its size"});
  return {};
}

// A change of the icon: at once on the main thread, else posted there without waiting.
Result<void> change(const std::shared_ptr<TrayShared>& shared, std::function<Result<void>(BackendTray&)> fn) {
  Backend& backend = *shared->backend;
  if (backend.is_main_thread()) {
    if (!shared->tray) return std::unexpected(Error{"the tray icon `" + shared->id + "` was removed"});
    return fn(*shared->tray);
  }
  if (!backend.post([shared, fn = std::move(fn)] {
        if (shared->tray) (void)fn(*shared->tray);
      }))
    return std::unexpected(Error{"the event loop is not running"});
  return {};
}

}  // namespace

TrayIcon::TrayIcon(std::shared_ptr<TrayShared> shared) : shared_(std::move(shared)) {}

const std::string& TrayIcon::id() const { return shared_->id; }

Result<void> TrayIcon::set_icon(std::optional<Icon> icon) const {
  // The pixels are checked before any thread hop, so a bad icon fails at once on every thread.
  if (auto valid = check_icon(icon); !valid) return valid;
  return change(shared_, [icon = std::move(icon)](BackendTray& t) { return t.set_icon(icon); });
}

Result<void> TrayIcon::set_icon_as_template(bool is_template) const {
  return change(shared_, [is_template](BackendTray& t) { return t.set_icon_as_template(is_template); });
}

TrayIconBuilder::TrayIconBuilder(std::string id) : id_(std::move(id)) {}

TrayIconBuilder& TrayIconBuilder::icon(Icon icon) {
  icon_ = std::move(icon);
  return *this;
}

TrayIconBuilder& TrayIconBuilder::icon_as_template(bool is_template) {
  template_ = is_template;
  return *this;
}

TrayIconBuilder& TrayIconBuilder::on_tray_icon_event(TrayIconEventHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Result<TrayIcon> TrayIconBuilder::build(const AppHandle& app) {
  // The error comes back as a TrayIcon result.
  if (auto valid = check_icon(icon_); !valid) return std::unexpected(valid.error());
  std::shared_ptr<AppCore> core = app.core();
  std::shared_ptr<Backend> backend = core->backend;
  std::weak_ptr<AppCore> weak = core;
  // The sink holds the application weakly: the application holds the icon.
  TrayEventSink sink = [weak, handler = handler_](const TrayIconEvent& event) {
    if (!handler) return;
    if (auto c = weak.lock()) handler(AppHandle(c), event);
  };
  TrayParts parts{id_, icon_, template_, std::move(sink)};
  // The id is copied separately because parts is moved into create_tray before the id is needed
  // again.
  std::string id = id_;
  return backend->query<TrayIcon>([core, backend, id, parts = std::move(parts)]() mutable -> Result<TrayIcon> {
    // The duplicate check, the creation and the registration all run inside the query.
    if (find_tray(*core, id)) return std::unexpected(Error{"a tray icon with the id `" + id + "` exists already"});
    auto made = backend->create_tray(std::move(parts));
    if (!made) return std::unexpected(made.error());
    // The toolkit's icon goes on the main thread, whichever handle goes last.
    std::shared_ptr<TrayShared> shared(new TrayShared{id, backend, std::move(*made)}, [](TrayShared* s) {
      std::shared_ptr<Backend> b = s->backend;
      b->on_main_context([s] { delete s; });
    });
    TrayIcon icon(shared);
    TrayRegistry& registry = tray_registry(*core);
    std::lock_guard lock(registry.mutex);
    registry.icons.push_back(icon);
    return icon;
  });
}

}  // namespace webview
