/*
 * Describes the application to the webview layer: five windows built from one table, the command
 * permissions, the updater settings and the embedded assets, all gathered into the Context that
 * build_generated_context returns. Its throws, on a bad version or a window pattern that fails to
 * compile, reach the catch of the context-creation thread in run_app_with, which exits with status
 * 101.
 */
#include "exe_desktop/config.hpp"

#include <array>
#include <stdexcept>
#include <string>

#include "build_settings.hpp"
#include "semver/semver.hpp"
#include "text/text.hpp"

namespace exe_desktop {
namespace {

using webview::WindowConfig;

// One window's own properties; the rest is shared by all five.
struct WindowRow {
  // The label also names the page: windows() loads "windows/<label>.html", e.g.
  // "windows/tray.html".
  const char* label;
  const char* title;
  double width, height;
  bool visible, decorations, resizable, minimizable, always_on_top, skip_taskbar, focus,
      focusable, accept_first_mouse, center;
};

// Only cage is visible at start (setup_app shows indicator itself), blade-details cannot take the
// focus, and update is the only centred window.
constexpr WindowRow kWindows[] = {
    // label           title               w     h     vis    deco   resize min    top    skip   focus  f-able first  centre
    {"cage",          "BladeCage",        1216, 264, true,  true,  true,  true,  false, false, true,  true,  true,  false},
    {"tray",          "Tray",             330,  314, false, false, false, true,  true,  true,  true,  true,  false, false},
    {"indicator",     "Indicator",        28,   120, false, false, false, true,  true,  true,  true,  true,  true,  false},
    {"blade-details", "Blade details",    172,  172, false, false, false, true,  true,  true,  false, false, false, false},
    {"update",        "Update BladeCage", 480,  420, false, true,  false, false, false, false, true,  true,  false, true},
};

std::vector<WindowConfig> windows() {
  std::vector<WindowConfig> list;
  // Each row becomes one WindowConfig in table order, its fields copied one to one, with the
  // remaining settings fixed below for every window.
  for (const WindowRow& row : kWindows) {
    WindowConfig w;
    w.label = row.label;
    w.url = std::string("windows/") + row.label + ".html";
    w.title = row.title;
    w.width = row.width;
    w.height = row.height;
    w.visible = row.visible;
    w.decorations = row.decorations;
    w.resizable = row.resizable;
    w.minimizable = row.minimizable;
    w.always_on_top = row.always_on_top;
    w.skip_taskbar = row.skip_taskbar;
    w.focus = row.focus;
    w.focusable = row.focusable;
    w.accept_first_mouse = row.accept_first_mouse;
    w.center = row.center;
    // Shared by all five windows.
    w.create = true;
    w.maximizable = true;
    w.closable = true;
    w.drag_drop = true;
    w.shadow = true;
    w.theme = webview::Theme::Dark;
    list.push_back(std::move(w));
  }
  return list;
}

// The core command keys, "plugin:<name>|<command>", that build_authority grants; the array size of
// 92 is the sum of the group counts below.
constexpr std::array<std::string_view, 92> kCoreDefaultKeys = {
    // app (8)
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name",
    "plugin:app|register_listener", "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows", "plugin:app|version", "plugin:app|framework_version",
    // event (4)
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // image (5)
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
    "plugin:image|size",
    // menu (22)
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new",
    "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
    "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
    "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    // path (8)
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // resources (1)
    "plugin:resources|close",
    // tray (12)
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu", "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path", "plugin:tray|set_title", "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    // webview (4)
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position", "plugin:webview|webview_size",
    // window (28)
    "plugin:window|activity_name", "plugin:window|available_monitors",
    "plugin:window|current_monitor", "plugin:window|cursor_position",
    "plugin:window|get_all_windows", "plugin:window|inner_position", "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
    "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
    "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
    "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|monitor_from_point",
    "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
    "plugin:window|scale_factor", "plugin:window|scene_identifier", "plugin:window|theme",
    "plugin:window|title",
};

// Lets one window, matched by its label compiled as a pattern, call from local content; a label
// that fails to compile throws, which aborts building the context.
webview::Grant grant_for(std::string_view label) {
  auto pattern = webview::Pattern::compile(label);
  if (!pattern) throw std::runtime_error("invalid window pattern: " + pattern.error().message);
  webview::Grant grant;
  grant.context = webview::ExecutionContext::Local;
  grant.windows.push_back(*pattern);
  return grant;
}

}  // namespace

// Exposes the same table build_authority walks, so both see the same 92 keys.
std::span<const std::string_view> core_default_command_keys() { return kCoreDefaultKeys; }

// Gives every key its own entry: event listen and unlisten get one grant for each of the five
// windows, so every page can subscribe to events, while every other key is granted to cage alone,
// so the tray, indicator, blade-details and update pages cannot call, say,
// plugin:window|outer_size.
webview::Authority build_authority() {
  webview::Authority authority;
  for (std::string_view key : kCoreDefaultKeys) {
    std::vector<webview::Grant> grants;
    if (key == "plugin:event|listen" || key == "plugin:event|unlisten") {
      for (std::string_view label : {"cage", "tray", "indicator", "blade-details", "update"})
        grants.push_back(grant_for(label));
    } else {
      grants.push_back(grant_for("cage"));
    }
    authority.allowed.emplace_back(std::string(key), std::move(grants));
  }
  return authority;
}

webview::Context build_generated_context(AssetStore assets) {
  // The version is parsed and printed back out, so the package carries the parser's normal form of
  // it, and an unparsable version throws.
  auto version = semver::parse(build_settings::kPackageVersion);
  if (!version) throw std::runtime_error("invalid package version");

  webview::Context context;
  context.package = {.name = std::string(kProductName),
                     .version = semver::to_string(*version),
                     .authors = "",
                     .description = "",
                     .crate_name = "exe-desktop"};

  webview::Config& config = context.config;
  config.product_name = std::string(kProductName);
  config.main_binary_name = std::string(kProductName);
  config.identifier = std::string(build_settings::kIdentifier);
  config.windows = windows();
  config.frontend_dist = "../../apps/desktop/dist";
  config.dev_url = "http://localhost:1420/";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  config.minimum_system_version = "10.13";
  config.plugins = webview::Json::object();
  // The updater gets one endpoint and the public key file as base64 text; trust roots are added
  // only when the build supplies some, so an empty setting leaves the key out rather than set to
  // an empty string.
  config.plugins["updater"] = {
      {"endpoints", webview::Json::array({std::string(build_settings::kUpdateEndpoint)})},
      {"pubkey", text::base64_encode(build_settings::kUpdatePublicKeyFile)},
  };
  if (!build_settings::kUpdateTrustRoots.empty())
    config.plugins["updater"]["trustRoots"] = std::string(build_settings::kUpdateTrustRoots);

  context.authority = build_authority();
  context.default_window_icon = webview::Icon{
      .rgba = {build_settings::kWindowIconRgba.begin(), build_settings::kWindowIconRgba.end()},
      .width = 32,
      .height = 32};
  // The store moves into shared ownership by the context; the spans inside it still point at the
  // generated tables.
  context.assets = std::make_shared<AssetStore>(std::move(assets));
  return context;
}

// The factory run_app hands to run_app_with, which calls it on the 8 MiB startup thread; the store
// passes through unchanged.
webview::Context context_creation_closure(AssetStore assets) {
  return build_generated_context(std::move(assets));
}

}  // namespace exe_desktop
