// The in-memory tray icon: it keeps what was set on it, and the tests give it its events.
#include "tray_backend.hpp"
#include "webview/testing_tray.hpp"

namespace webview {
namespace {

// Keeps what was set on it; image_sets_ counts how often an image was set, including the one given
// at creation.
class TestingTray final : public BackendTray {
 public:
  explicit TestingTray(TrayParts parts) : parts_(std::move(parts)) {
    if (parts_.icon) ++image_sets_;
  }

  // Clearing the icon with none also counts as setting an image.
  Result<void> set_icon(const std::optional<Icon>& icon) override {
    parts_.icon = icon;
    ++image_sets_;
    return {};
  }
  Result<void> set_icon_as_template(bool is_template) override {
    parts_.is_template = is_template;
    return {};
  }

  TrayParts parts_;
  int image_sets_ = 0;
};

}  // namespace

Result<std::unique_ptr<BackendTray>> make_testing_tray(TrayParts parts) {
  return std::unique_ptr<BackendTray>(std::make_unique<TestingTray>(std::move(parts)));
}

namespace testing {

// Read on the main thread through query; an unknown id, a tray of another backend or a failed
// query all give a default TrayState.
TrayState tray_state(const AppHandle& app, std::string_view id) {
  auto core = app.core();
  auto found = find_tray(*core, id);
  if (!found) return {};
  auto shared = found->shared();
  auto state = core->backend->query<TrayState>([shared]() -> Result<TrayState> {
    auto* tray = dynamic_cast<TestingTray*>(shared->tray.get());
    if (tray == nullptr) return TrayState{};
    return TrayState{true, tray->parts_.icon, tray->parts_.is_template, tray->image_sets_};
  });
  return state ? *state : TrayState{};
}

// Posted to the main thread without waiting; an unknown id or a tray without a sink drops the
// event.
void tray_event(const AppHandle& app, const TrayIconEvent& event) {
  auto core = app.core();
  auto found = find_tray(*core, event.id);
  if (!found) return;
  auto shared = found->shared();
  app.run_on_main_thread([shared, event] {
    if (auto* tray = dynamic_cast<TestingTray*>(shared->tray.get()); tray != nullptr && tray->parts_.sink)
      tray->parts_.sink(event);
  });
}

}  // namespace testing
}  // namespace webview
