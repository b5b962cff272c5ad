#pragma once
// What an NSWindow of this AppKit subset needs from the toolkit window behind it. The
// framework implements it for its GTK windows (X11 hints) and for its testing backend.
// Every member is called on the main thread.
#include "appkit/types.hpp"

namespace appkit {

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // False once the toolkit window has been destroyed.
  [[nodiscard]] virtual bool alive() const = 0;
  // The client area in points.
  [[nodiscard]] virtual NSSize content_size() const = 0;
  // Whether the window has the keyboard focus.
  [[nodiscard]] virtual bool is_key() const = 0;
  // A level above the normal one: stays above ordinary windows.
  virtual void set_keep_above(bool above) = 0;
  // Shown on every desktop.
  virtual void set_on_all_desktops(bool all) = 0;
  // Left out of the taskbar and the pager.
  virtual void set_auxiliary(bool auxiliary) = 0;
  // False: never takes the keyboard focus, neither when mapped nor when clicked.
  virtual void set_takes_focus(bool takes) = 0;
};

// What the window has when its NSWindow is made.
struct InitialWindowState {
  NSUInteger style_mask = NSWindowStyleMaskBorderless;
  NSInteger level = NSNormalWindowLevel;
  NSUInteger collection_behavior = 0;
};

enum class PointerKind { Enter, Leave, Motion };

}  // namespace appkit
