#include "exe_desktop/tray.hpp"

#include <spng.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace exe_desktop {

webview::Result<webview::Icon> decode_png(std::span<const std::uint8_t> png) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return std::unexpected(webview::Error{"cannot decode the image: out of memory"});
  auto failed = [](int code) {
    return std::unexpected(webview::Error{std::string("cannot decode the image: ") + spng_strerror(code)});
  };
  if (int e = spng_set_png_buffer(ctx.get(), png.data(), png.size()); e != 0) return failed(e);
  spng_ihdr header{};
  if (int e = spng_get_ihdr(ctx.get(), &header); e != 0) return failed(e);
  std::size_t size = 0;
  if (int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size); e != 0) return failed(e);
  webview::Icon icon;
  icon.width = header.width;
  icon.height = header.height;
  icon.rgba.resize(size);
  if (int e = spng_decode_image(ctx.get(), icon.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); e != 0)
    return failed(e);
  return icon;
}

namespace {

// Rounded to the nearest integer, halves away from zero, clamped to 32 bits; NaN gives 0.
std::int32_t to_pixel(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (r >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

}  // namespace

webview::PhysicalPosition tray_window_position(const webview::Rect& icon, double f, std::uint32_t window_width) {
  double rx = 0, ry = 0, rw = 0, rh = 0;
  if (const auto* p = std::get_if<webview::PhysicalPosition>(&icon.position)) {
    rx = p->x;
    ry = p->y;
  } else {
    const auto& l = std::get<webview::LogicalPosition>(icon.position);
    rx = l.x * f;
    ry = l.y * f;
  }
  if (const auto* s = std::get_if<webview::PhysicalSize>(&icon.size)) {
    rw = s->width;
    rh = s->height;
  } else {
    const auto& l = std::get<webview::LogicalSize>(icon.size);
    rw = l.width * f;
    rh = l.height * f;
  }
  const double W = window_width;
  const double x = rx + (rw - W) * 0.5;
  const double y = ry + rh;
  return webview::PhysicalPosition{to_pixel(x), to_pixel(y)};
}

void toggle_tray_window(const webview::AppHandle& app, const webview::TrayIconEvent& event) {
  // 1. Only a released left click.
  if (event.kind != webview::TrayIconEventKind::Click || event.button != webview::MouseButton::Left ||
      event.button_state != webview::MouseButtonState::Up)
    return;
  // 2.
  auto window = app.get_webview_window("tray");
  if (!window) return;
  // 3. A visible window closes. Any failure from here on ends the toggle silently.
  auto visible = window->is_visible();
  if (!visible) return;
  if (*visible) {
    (void)window->hide();
    return;
  }
  // 4.
  auto f = window->scale_factor();
  if (!f) return;
  // 6. (The rectangle of step 5 is converted with the width, below.)
  auto size = window->outer_size();
  if (!size) return;
  // 5, 7, 8.
  const webview::PhysicalPosition at = tray_window_position(event.rect, *f, size->width);
  // 9.
  if (!window->set_position(at)) return;
  if (!window->show()) return;
  (void)window->set_focus();
}

webview::Result<webview::TrayIcon> create_tray_icon(const webview::AppHandle& app) {
  auto image = decode_png(TRAY_ICON_PNG);
  if (!image) return std::unexpected(image.error());
  return webview::TrayIconBuilder("tray")
      .icon(std::move(*image))
      .icon_as_template(true)
      .on_tray_icon_event(toggle_tray_window)
      .build(app);
}

void swap_tray_icon(const webview::TrayIcon& icon, std::span<const std::uint8_t> image) {
  auto decoded = decode_png(image);
  if (!decoded) return;
  (void)icon.set_icon(std::move(*decoded));
  (void)icon.set_icon_as_template(true);
}

void listen_for_offer_badge(const webview::AppHandle& app, const webview::TrayIcon& icon) {
  app.listen("update-offered", [icon](std::string_view) { swap_tray_icon(icon, TRAY_ICON_BADGE_PNG); });
  app.listen("update-withdrawn", [icon](std::string_view) { swap_tray_icon(icon, TRAY_ICON_PNG); });
}

namespace {

webview::Result<void> only_from_tray(std::string_view command, std::string_view caller) {
  if (caller == "tray") return {};
  return std::unexpected(webview::Error{"the command " + std::string(command) +
                                        " is accepted only from the tray window, not from `" +
                                        std::string(caller) + "`"});
}

}  // namespace

webview::Result<void> open_cage_window(const webview::AppHandle& app, std::string_view caller) {
  if (auto allowed = only_from_tray("open_cage_window", caller); !allowed) return allowed;
  auto cage = app.get_webview_window("cage");
  if (!cage) return std::unexpected(webview::Error{"the cage window was closed and cannot be opened again"});
  if (auto shown = cage->show(); !shown) return shown;
  return cage->set_focus();
}

webview::Result<void> quit_application(const webview::AppHandle& app, std::string_view caller) {
  if (auto allowed = only_from_tray("quit_application", caller); !allowed) return allowed;
  app.exit(0);
  return {};
}

}  // namespace exe_desktop
