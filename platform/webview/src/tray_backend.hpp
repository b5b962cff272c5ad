#pragma once
// Internals of the tray icon shared by the common part and the two backends.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core.hpp"
#include "webview/tray.hpp"

namespace webview {

// One platform tray icon. Every member is called on the main thread only.
class BackendTray {
 public:
  virtual ~BackendTray() = default;
  virtual Result<void> set_icon(const std::optional<Icon>& icon) = 0;
  virtual Result<void> set_icon_as_template(bool is_template) = 0;
};

// Receives the platform's events of one icon, on the main thread.
using TrayEventSink = std::function<void(const TrayIconEvent&)>;

struct TrayParts {
  std::string id;
  std::optional<Icon> icon;
  bool is_template = false;
  TrayEventSink sink;
};

// The icons of the two backends (Backend::create_tray); the testing one is part of
// webview_testing only.
Result<std::unique_ptr<BackendTray>> make_gtk_tray(TrayParts parts);
Result<std::unique_ptr<BackendTray>> make_testing_tray(TrayParts parts);

// What a TrayIcon handle shares. Released on the main thread, whichever copy goes last.
struct TrayShared {
  std::string id;
  std::shared_ptr<Backend> backend;
  std::unique_ptr<BackendTray> tray;  // main thread only
};

// The icons of one application, kept until the application is released.
struct TrayRegistry {
  std::mutex mutex;
  std::vector<TrayIcon> icons;
};

// The registry of the application (made on first use).
TrayRegistry& tray_registry(AppCore& core);
// The icon with this id, or none.
std::optional<TrayIcon> find_tray(AppCore& core, std::string_view id);

}  // namespace webview
