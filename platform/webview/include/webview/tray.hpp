#pragma once
// The tray icon: an image in the desktop's system tray with a handler for its pointer
// events. Without a menu, a tooltip or a title; the application decides what a click does.
//
// Its operations are main-thread operations: on the main thread they run at once, from any
// other thread they are posted there (and answer success once posted).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "webview/webview.hpp"

namespace webview {

using Size = std::variant<LogicalSize, PhysicalSize>;

// A rectangle on the screen; its position and size are each in physical pixels or in
// logical points, as the platform reports them.
struct Rect {
  Position position = PhysicalPosition{};
  Size size = PhysicalSize{};
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };

struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::Click;
  std::string id;                  // the icon's id
  Position position = PhysicalPosition{};  // the pointer on the screen
  Rect rect;                       // the icon on the screen
  MouseButton button = MouseButton::Left;               // Click and DoubleClick
  MouseButtonState button_state = MouseButtonState::Up;  // Click: pressed (Down) or released (Up)
};

// Called on the main thread for every event of the icon.
using TrayIconEventHandler = std::function<void(const AppHandle&, const TrayIconEvent&)>;

struct TrayShared;

// A handle of one tray icon, cheap to copy; every copy acts on the same icon. The icon
// stays until the application ends.
class TrayIcon {
 public:
  explicit TrayIcon(std::shared_ptr<TrayShared> shared);
  [[nodiscard]] const std::string& id() const;

  // The image: RGBA pixels, 8 bits a channel, rows from the top; none shows no image.
  Result<void> set_icon(std::optional<Icon> icon) const;
  // A template image is drawn in the tray's own foreground colour: only its alpha counts.
  Result<void> set_icon_as_template(bool is_template) const;

  [[nodiscard]] const std::shared_ptr<TrayShared>& shared() const { return shared_; }

 private:
  std::shared_ptr<TrayShared> shared_;
};

class TrayIconBuilder {
 public:
  explicit TrayIconBuilder(std::string id);
  TrayIconBuilder& icon(Icon icon);
  TrayIconBuilder& icon_as_template(bool is_template);
  TrayIconBuilder& on_tray_icon_event(TrayIconEventHandler handler);
  // Puts the icon into the tray (on the main thread; from another thread this waits for
  // it). Fails for an image whose pixels do not match its size, an id in use, or a
  // platform that cannot make the icon.
  Result<TrayIcon> build(const AppHandle& app);

 private:
  std::string id_;
  std::optional<Icon> icon_;
  bool template_ = false;
  TrayIconEventHandler handler_;
};

}  // namespace webview
