#pragma once
// The application's configuration, fixed when the program is built.
#include <string_view>

#include "exe_desktop/asset_store.hpp"
#include "webview/webview.hpp"

namespace exe_desktop {

inline constexpr std::string_view kProductName = "BladeCage";

// Builds the application context: package information, the five windows, the updater's
// settings, the access-control authority, the default window icon and the asset store.
// Throws when a constant fails to parse (it cannot with the constants compiled in).
webview::Context build_generated_context(AssetStore assets);

// The body of the start-up thread.
webview::Context context_creation_closure(AssetStore assets);

// The access-control authority of the framework's built-in plug-in commands.
webview::Authority build_authority();

// The 92 command keys of the framework's core default permission set.
std::span<const std::string_view> core_default_command_keys();

}  // namespace exe_desktop
