/*
 * Checks the generated application context and the command access table: each window's settings
 * row by row, the package and updater settings, the default icon, and which window labels may call
 * which commands.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "exe_desktop/config.hpp"
#include "text/text.hpp"

namespace {

// Each test builds its own context from the embedded assets, so nothing carries over between
// tests.
webview::Context context() { return exe_desktop::build_generated_context(exe_desktop::embedded_asset_store()); }

}  // namespace

TEST(GeneratedConfig, WindowTable) {
  struct Row {
    const char* label; const char* title; double w, h;
    bool visible, decorations, resizable, minimizable, on_top, skip_taskbar, focus, focusable, first_mouse, center;
  };
  // Rows must keep the order of the configured windows, since each row is compared with the window
  // at the same index; the boolean columns follow the field order of Row.
  const Row rows[] = {
      {"cage", "BladeCage", 1216, 264, true, true, true, true, false, false, true, true, true, false},
      {"tray", "Tray", 330, 314, false, false, false, true, true, true, true, true, false, false},
      {"indicator", "Indicator", 28, 120, false, false, false, true, true, true, true, true, true, false},
      {"blade-details", "Blade details", 172, 172, false, false, false, true, true, true, false, false, false, false},
      {"update", "Update BladeCage", 480, 420, false, true, false, false, false, false, true, true, false, true},
  };
  const auto ctx = context();
  ASSERT_EQ(ctx.config.windows.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    const webview::WindowConfig& w = ctx.config.windows[i];
    SCOPED_TRACE(r.label);
    EXPECT_EQ(w.label, r.label);
    // Window URLs are relative, with no leading slash, unlike the asset store keys.
    EXPECT_EQ(w.url, std::string("windows/") + r.label + ".html");
    EXPECT_EQ(w.title, r.title);
    EXPECT_EQ(w.width, r.w);
    EXPECT_EQ(w.height, r.h);
    EXPECT_EQ(w.visible, r.visible);
    EXPECT_EQ(w.decorations, r.decorations);
    EXPECT_EQ(w.resizable, r.resizable);
    EXPECT_EQ(w.minimizable, r.minimizable);
    EXPECT_EQ(w.always_on_top, r.on_top);
    EXPECT_EQ(w.skip_taskbar, r.skip_taskbar);
    EXPECT_EQ(w.focus, r.focus);
    EXPECT_EQ(w.focusable, r.focusable);
    EXPECT_EQ(w.accept_first_mouse, r.first_mouse);
    EXPECT_EQ(w.center, r.center);
    // These flags are true for every window, so they are not columns of the table.
    EXPECT_TRUE(w.create && w.maximizable && w.closable && w.shadow && w.drag_drop);
    EXPECT_EQ(w.theme, webview::Theme::Dark);
  }
}

TEST(GeneratedConfig, PackageUpdaterAndIcon) {
  const auto ctx = context();
  EXPECT_EQ(ctx.package.name, "BladeCage");
  EXPECT_EQ(ctx.package.version, "0.1.1");
  EXPECT_EQ(ctx.package.crate_name, "exe-desktop");
  EXPECT_EQ(ctx.config.product_name, "BladeCage");
  EXPECT_FALSE(ctx.config.identifier.empty());

  const auto& updater = ctx.config.plugins.at("updater");
  // Exactly two settings, the endpoints and the public key, so any extra key fails.
  EXPECT_EQ(updater.size(), 2u);
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const std::string endpoint = updater.at("endpoints")[0];
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/bladecage/releases/latest.json")) << endpoint;
  // A pubkey that is not valid base64 turns into an empty text, so the check below fails instead
  // of throwing.
  const std::string key_file = text::base64_decode(updater.at("pubkey").get<std::string>()).value_or("");
  EXPECT_TRUE(key_file.starts_with("untrusted comment: minisign public key ")) << key_file;
  // Two newlines: the comment line plus one more line.
  EXPECT_EQ(std::count(key_file.begin(), key_file.end(), '\n'), 2);

  ASSERT_TRUE(ctx.default_window_icon.has_value());
  // 4096 bytes is 32 × 32 pixels × 4 RGBA bytes, so with a width of 32 the height is 32 as well.
  EXPECT_EQ(ctx.default_window_icon->rgba.size(), 4096u);
  EXPECT_EQ(ctx.default_window_icon->width, 32u);
  ASSERT_NE(ctx.assets, nullptr);
}

TEST(AccessControl, WindowsAgainstKeys) {
  const webview::Authority authority = exe_desktop::build_authority();
  // Together the three counts show 92 keys, 92 allowed entries and 92 distinct keys, so the list
  // holds no duplicates.
  EXPECT_EQ(exe_desktop::core_default_command_keys().size(), 92u);
  EXPECT_EQ(authority.allowed.size(), 92u);
  EXPECT_EQ(std::set<std::string_view>(exe_desktop::core_default_command_keys().begin(),
                                       exe_desktop::core_default_command_keys().end()).size(), 92u);

  const char* windows[] = {"cage", "tray", "indicator", "blade-details", "update"};
  for (const char* window : windows) {
    SCOPED_TRACE(window);
    const bool cage = std::string(window) == "cage";
    EXPECT_TRUE(authority.allows("plugin:event|listen", window));
    EXPECT_TRUE(authority.allows("plugin:event|unlisten", window));
    // Only the cage window may emit events, read a window's outer position or set the tray icon;
    // every listed window may listen and unlisten.
    EXPECT_EQ(authority.allows("plugin:event|emit", window), cage);
    EXPECT_EQ(authority.allows("plugin:window|outer_position", window), cage);
    EXPECT_EQ(authority.allows("plugin:tray|set_icon", window), cage);
    for (const char* added : {"plugin:updater|check", "plugin:updater|download_and_install",
                              "plugin:notification|notify", "plugin:store|set", "plugin:store|save",
                              "plugin:panel|show"})
      EXPECT_FALSE(authority.allows(added, window)) << added;
  }
  // Labels match exactly: an unknown label and a differently cased one are both refused.
  EXPECT_FALSE(authority.allows("plugin:event|listen", "other"));
  EXPECT_FALSE(authority.allows("plugin:event|listen", "Cage"));
  for (std::string_view key : exe_desktop::core_default_command_keys())
    EXPECT_TRUE(authority.allows(key, "cage")) << key;
}
