#pragma once
// The tray icon and the tray window under it, the badge the icon carries while an update
// is offered, and the two tray commands that show the main window and quit.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/mutex.hpp"
#include "webview/tray.hpp"
#include "webview/webview.hpp"

namespace exe_desktop {

// The icon's two images, PNG files of 64 x 64 black pixels whose alpha draws the glyph:
// plain, and with the badge dot in the top-right corner.
extern const std::span<const std::uint8_t> TRAY_ICON_PNG;
extern const std::span<const std::uint8_t> TRAY_ICON_BADGE_PNG;

// Decodes a PNG file into 8-bit RGBA pixels (no colour conversion).
webview::Result<webview::Icon> decode_png(std::span<const std::uint8_t> png);

// Where the tray window goes: centred under the icon's rectangle, its top edge on the
// rectangle's bottom edge, in physical pixels (rounded, halves away from zero; clamped to
// 32 bits; not-a-number gives 0).
webview::PhysicalPosition tray_window_position(const webview::Rect& icon, double scale_factor,
                                               std::uint32_t window_width);

// The tray window closes when it loses the focus, as a menu-bar popup does. On X11 the
// press on the tray icon can take the focus from the window before the press itself
// arrives (or between the press and the release), so the click that toggles the window
// would open it again right after the focus loss closed it. These instants tell that click
// apart from a later one.
struct TrayFocusData {
  // When the tray window was last hidden because it lost the focus.
  std::optional<std::chrono::steady_clock::time_point> hidden_on_focus_out;
  // When the left button was last pressed on the icon, until its release.
  std::optional<std::chrono::steady_clock::time_point> left_pressed;
};
struct TrayFocusState {
  TrayFocusState() = default;
  TrayFocusState(TrayFocusState&& other) : data(std::move(*other.data.lock())) {}
  TrayFocusState& operator=(TrayFocusState&&) = delete;
  runtime::Mutex<TrayFocusData> data;
};
// A focus loss this long before the press of a click, or later, counts as caused by it.
inline constexpr std::chrono::milliseconds kFocusLossBeforeClick{300};

// The icon's event handler: a released left click shows the `tray` window under the icon
// and focuses it, or hides it when it is visible; every other event does nothing to the
// window. A release that follows a hide by focus loss (see TrayFocusState) leaves the
// window hidden: that click has closed it.
void toggle_tray_window(const webview::AppHandle& app, const webview::TrayIconEvent& event);

// Hides the visible `tray` window when it loses the focus and notes when in the
// application's TrayFocusState; every other event does nothing. Main thread.
void hide_tray_window_on_focus_out(const webview::WebviewWindow& tray, const webview::WindowEvent& event);
// Forgets the tray window's last hide by focus loss when another window of the program
// takes the focus (a Focused event of that window); every other event does nothing.
void forget_focus_loss_to_own_window(const webview::WebviewWindow& window, const webview::WindowEvent& event);
// Registers TrayFocusState (unless there is one) and, when the `tray` window exists, makes
// hide_tray_window_on_focus_out a listener of its events, and
// forget_focus_loss_to_own_window one of every other window's. Main thread.
void close_tray_window_on_focus_out(const webview::AppHandle& app);

// Builds the tray icon "tray" with the plain image as a template and toggle_tray_window as
// its handler. Main thread.
webview::Result<webview::TrayIcon> create_tray_icon(const webview::AppHandle& app);

// Sets the image on the icon (decoded anew each time) and the template flag; failures are
// dropped. Runs on the emitting thread; the icon's operations go to the main thread.
void swap_tray_icon(const webview::TrayIcon& icon, std::span<const std::uint8_t> image);

// Makes the icon follow the offer: the badge on "update-offered", the plain image on
// "update-withdrawn".
void listen_for_offer_badge(const webview::AppHandle& app, const webview::TrayIcon& icon);

// A close request on the `cage` window (its title bar, the window manager) hides it instead,
// so that "Open BladeCage" can show it again with its page as it was; every other event
// does nothing. Main thread.
void hide_cage_window_on_close(const webview::WebviewWindow& cage, const webview::WindowEvent& event);

// The tray page's "Open BladeCage": shows and focuses the `cage` window. Only the `tray`
// window may ask; the failure is the command's answer.
webview::Result<void> open_cage_window(const webview::AppHandle& app, std::string_view caller);
// The tray page's "Quit": leaves through the loop's exit, so the exit's work still runs.
// Only the `tray` window may ask.
webview::Result<void> quit_application(const webview::AppHandle& app, std::string_view caller);

}  // namespace exe_desktop
