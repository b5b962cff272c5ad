#include "exe_desktop/tray.hpp"

#include <spng.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "app_updater/offer.hpp"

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

namespace {

using Clock = std::chrono::steady_clock;

// Whether the tray window was hidden for losing the focus to the click that is now
// released: shortly before its press, or after it. Forgets both instants, so that the
// next click toggles as usual.
bool closed_by_this_click(TrayFocusState& focus, Clock::time_point released) {
  auto data = focus.data.lock();
  if (data.poisoned()) return false;
  const Clock::time_point pressed = data->left_pressed.value_or(released);
  const std::optional<Clock::time_point> hidden = data->hidden_on_focus_out;
  data->left_pressed.reset();
  data->hidden_on_focus_out.reset();
  return hidden && *hidden + kFocusLossBeforeClick >= pressed;
}

}  // namespace

void toggle_tray_window(const webview::AppHandle& app, const webview::TrayIconEvent& event) {
  if (event.kind != webview::TrayIconEventKind::Click || event.button != webview::MouseButton::Left) return;
  auto* focus = app.state<TrayFocusState>();
  if (event.button_state == webview::MouseButtonState::Down) {
    // A press only notes when it happened; the release acts.
    if (focus != nullptr) {
      auto data = focus->data.lock();
      if (!data.poisoned()) data->left_pressed = Clock::now();
    }
    return;
  }
  if (focus != nullptr && closed_by_this_click(*focus, Clock::now())) return;
  auto window = app.get_webview_window("tray");
  if (!window) return;
  // A visible window closes. Any failure from here on ends the toggle silently.
  auto visible = window->is_visible();
  if (!visible) return;
  if (*visible) {
    (void)window->hide();
    return;
  }
  // Centred under the icon, its top edge on the icon's bottom edge: the icon's rectangle
  // is converted to physical pixels with the window's own scale, and only the window's
  // width counts.
  auto f = window->scale_factor();
  if (!f) return;
  auto size = window->outer_size();
  if (!size) return;
  const webview::PhysicalPosition at = tray_window_position(event.rect, *f, size->width);
  // Moved before it is shown, so that it never appears at its old place; then focused, so
  // that losing the focus closes it again.
  if (!window->set_position(at)) return;
  if (!window->show()) return;
  (void)window->set_focus();
}

void hide_tray_window_on_focus_out(const webview::WebviewWindow& tray, const webview::WindowEvent& event) {
  if (event.kind != webview::WindowEventKind::Unfocused) return;
  // A hidden window loses the focus too (when it was hidden while focused): nothing to note.
  auto visible = tray.is_visible();
  if (!visible || !*visible) return;
  if (!tray.hide()) return;
  auto app = tray.app_handle();
  if (!app) return;
  if (auto* focus = app->state<TrayFocusState>()) {
    auto data = focus->data.lock();
    if (!data.poisoned()) data->hidden_on_focus_out = Clock::now();
  }
}

void forget_focus_loss_to_own_window(const webview::WebviewWindow& window, const webview::WindowEvent& event) {
  if (event.kind != webview::WindowEventKind::Focused) return;
  auto app = window.app_handle();
  if (!app) return;
  if (auto* focus = app->state<TrayFocusState>()) {
    auto data = focus->data.lock();
    if (!data.poisoned()) data->hidden_on_focus_out.reset();
  }
}

void close_tray_window_on_focus_out(const webview::AppHandle& app) {
  app.manage(TrayFocusState{});
  // The listeners hold the windows' handles, not the application's, which owns them.
  if (auto tray = app.get_webview_window("tray"))
    tray->on_window_event([window = *tray](const webview::WindowEvent& event) {
      hide_tray_window_on_focus_out(window, event);
    });
  // A focus loss to another window of this program (one that the tray window's items open,
  // or one the user clicks) was not caused by a press on the icon: the next click on the
  // icon opens the tray window, however soon it comes.
  for (const std::string& label : app.window_labels()) {
    if (label == "tray") continue;
    if (auto other = app.get_webview_window(label))
      other->on_window_event([window = *other](const webview::WindowEvent& event) {
        forget_focus_loss_to_own_window(window, event);
      });
  }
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
  app.listen(std::string(app_updater::kUpdateOfferedEvent),
             [icon](std::string_view) { swap_tray_icon(icon, TRAY_ICON_BADGE_PNG); });
  app.listen(std::string(app_updater::kUpdateWithdrawnEvent),
             [icon](std::string_view) { swap_tray_icon(icon, TRAY_ICON_PNG); });
}

namespace {

webview::Result<void> only_from_tray(std::string_view command, std::string_view caller) {
  if (caller == "tray") return {};
  return std::unexpected(webview::Error{"the command " + std::string(command) +
                                        " is accepted only from the tray window, not from `" +
                                        std::string(caller) + "`"});
}

}  // namespace

void hide_cage_window_on_close(const webview::WebviewWindow& cage, const webview::WindowEvent& event) {
  if (event.kind != webview::WindowEventKind::CloseRequested) return;
  event.prevent_close();
  (void)cage.hide();
}

webview::Result<void> open_cage_window(const webview::AppHandle& app, std::string_view caller) {
  if (auto allowed = only_from_tray("open_cage_window", caller); !allowed) return allowed;
  auto cage = app.get_webview_window("cage");
  if (!cage) return std::unexpected(webview::Error{"the cage window is missing"});
  if (auto shown = cage->show(); !shown) return shown;
  return cage->set_focus();
}

webview::Result<void> quit_application(const webview::AppHandle& app, std::string_view caller) {
  if (auto allowed = only_from_tray("quit_application", caller); !allowed) return allowed;
  app.exit(0);
  return {};
}

}  // namespace exe_desktop
