#pragma once
// The tray icon and the tray window under it, the badge the icon carries while an update
// is offered, and the two tray commands that show the main window and quit.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// The icon's event handler: a released left click shows the `tray` window under the icon
// and focuses it, or hides it when it is visible; every other event does nothing.
void toggle_tray_window(const webview::AppHandle& app, const webview::TrayIconEvent& event);

// Builds the tray icon "tray" with the plain image as a template and toggle_tray_window as
// its handler. Main thread.
webview::Result<webview::TrayIcon> create_tray_icon(const webview::AppHandle& app);

// Sets the image on the icon (decoded anew each time) and the template flag; failures are
// dropped. Runs on the emitting thread; the icon's operations go to the main thread.
void swap_tray_icon(const webview::TrayIcon& icon, std::span<const std::uint8_t> image);

// Makes the icon follow the offer: the badge on "update-offered", the plain image on
// "update-withdrawn".
void listen_for_offer_badge(const webview::AppHandle& app, const webview::TrayIcon& icon);

// The tray page's "Open BladeCage": shows and focuses the `cage` window. Only the `tray`
// window may ask; the failure is the command's answer.
webview::Result<void> open_cage_window(const webview::AppHandle& app, std::string_view caller);
// The tray page's "Quit": leaves through the loop's exit, so the exit's work still runs.
// Only the `tray` window may ask.
webview::Result<void> quit_application(const webview::AppHandle& app, std::string_view caller);

}  // namespace exe_desktop
