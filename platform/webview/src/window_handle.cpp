// Window handles: a change is posted to the main thread, a question waits for its answer.
#include <cmath>
#include <utility>

#include "core.hpp"

namespace webview {

// ---- window handles ----------------------------------------------------------------------

WebviewWindow::WebviewWindow(std::shared_ptr<Backend> backend, std::string label)
    : backend_(std::move(backend)), label_(std::move(label)) {}

namespace {

// A change: at once on the main thread, else posted without waiting.
Result<void> change(const std::shared_ptr<Backend>& backend, const std::string& label,
                    std::function<Result<void>(BackendWindow&)> fn) {
  // On the main thread the change runs at once and its result is returned.
  if (backend->is_main_thread()) {
    BackendWindow* w = backend->window(label);
    if (w == nullptr) return std::unexpected(window_missing(label));
    return fn(*w);
  }
  // Off the main thread a missing window fails at once; the queued function looks it up again
  // because it may be gone by the time it runs.
  if (!backend->has_window(label)) return std::unexpected(window_missing(label));
  // Held weakly, so a queued change does not keep the backend alive.
  std::weak_ptr<Backend> weak = backend;
  if (!backend->post([weak, label, fn = std::move(fn)] {
        if (auto b = weak.lock())
          if (BackendWindow* w = b->window(label)) (void)fn(*w);
      }))
    return std::unexpected(Error{"the event loop is not running"});
  return {};
}

// A question goes through query and returns its result. label and fn are captured by reference;
// this works only because query returns the lambda's result, so the lambda has already run by
// then.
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
// A logical position is converted with the window's own scale, on the main thread: (100.4, 50) at
// scale 1.5 becomes (151, 75). A physical one is passed through unchanged.
Result<void> WebviewWindow::set_position(Position position) const {
  return change(backend_, label_, [position](BackendWindow& w) -> Result<void> {
    if (const auto* p = std::get_if<PhysicalPosition>(&position)) return w.set_position(*p);
    const auto& l = std::get<LogicalPosition>(position);
    auto scale = w.scale_factor();
    // If the scale cannot be read, its error is returned and the position stays unchanged.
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
// Needs no window, so a missing label cannot make it fail.
Result<std::optional<Monitor>> WebviewWindow::primary_monitor() const {
  Backend* b = backend_.get();
  return b->query<std::optional<Monitor>>([b] { return b->primary_monitor(); });
}

// Empty once the application core is gone.
std::optional<AppHandle> WebviewWindow::app_handle() const {
  auto core = backend_->core();
  if (!core) return std::nullopt;
  return AppHandle(std::move(core));
}

// Listeners are kept per label, each in a shared_ptr; once the core is gone the listener is
// dropped without a word.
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

// Any failure, such as a missing window, gives null instead of an error.
void* WebviewWindow::native_window() const {
  auto native = ask<void*>(backend_, label_, [](BackendWindow& w) -> Result<void*> { return w.native(); });
  return native ? *native : nullptr;
}

}  // namespace webview
