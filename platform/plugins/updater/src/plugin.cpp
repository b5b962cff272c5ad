// Settings, fixed texts and the plug-in object.

#include <cstdio>

#include "http.hpp"
#include "updater/updater.hpp"

namespace updater {

std::string platform_not_found(std::string_view key) {
  return "the platform `" + std::string(key) + "` was not found in the response `platforms` object";
}

std::string fallback_platforms_not_found(std::span<const std::string> keys) {
  std::string list;
  // Joins with ", ": {"a", "b"} gives "a, b"; an empty span gives "[]" in the message.
  for (const auto& key : keys) list += (list.empty() ? "" : ", ") + key;
  return "None of the fallback platforms `[" + list + "]` were found in the response `platforms` object";
}

std::string signed_version_mismatch(std::string_view signed_version, std::string_view announced) {
  return "The update was signed for version " + std::string(signed_version) +
         " but the update endpoint announced version " + std::string(announced) +
         ". The endpoint response may have been tampered with to force installing a different release.";
}

std::string signed_version_required() {
  return "The update signature does not specify the version it was signed for, which "
         "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
         "`requireSignedVersion`.";
}

std::string signature_not_base64(std::string_view signature) {
  return "The signature `" + std::string(signature) +
         "` is not valid base64. It must be the contents of the `.sig` file made when the "
         "release was packaged.";
}

std::string restore_failed(std::string_view left_at) {
  return "failed to install the update and to restore the previous app, which was left at " + std::string(left_at);
}

std::string tree_holds_foreign_entry(std::string_view tree, std::string_view entry) {
  return "the update was not installed: the install folder " + std::string(tree) + " holds `" + std::string(entry) +
         "`, which was not installed with BladeCage, and an update replaces the whole folder; install BladeCage "
         "into a folder of its own (for example with `cmake --install ... --prefix ~/.local/opt/bladecage`)";
}

std::string tree_without_file_list(std::string_view tree, std::string_view why) {
  return "the update was not installed: the install folder " + std::string(tree) + " " + std::string(why) +
         ", so what it holds is not known; install BladeCage again with `cmake --install` into a folder of its own";
}

std::string archive_not_install_tree(std::string_view why) {
  return "the update archive was refused, nothing was installed: it does not hold an install tree of BladeCage (" +
         std::string(why) + ")";
}

// On aarch64 this gives {"linux-aarch64-tree", "linux-aarch64"}, with the tree form tried first.
// Any processor other than aarch64 or i386 keeps "x86_64".
std::vector<std::string> Settings::default_targets() {
  // The operating system and the processor of this build, then the same with the bundle
  // kind: an install tree.
  std::string arch = "x86_64";
#if defined(__aarch64__)
  arch = "aarch64";
#elif defined(__i386__)
  arch = "i686";
#endif
  return {"linux-" + arch + "-tree", "linux-" + arch};
}

// A key that is absent keeps the Settings default. endpoints and requireSignedVersion of the wrong
// type fail the whole result, while a non-string pubkey or an empty or non-string trustRoots is
// skipped silently.
Result<Settings> settings_from_json(const webview::Json& config) {
  Settings settings;
  if (!config.is_object()) return std::unexpected(Error{"the updater settings are not an object"});
  if (auto it = config.find("endpoints"); it != config.end()) {
    if (!it->is_array()) return std::unexpected(Error{"the updater setting `endpoints` is not a list"});
    for (const auto& endpoint : *it) {
      if (!endpoint.is_string()) return std::unexpected(Error{"an updater endpoint is not a text"});
      settings.endpoints.push_back(endpoint.get<std::string>());
    }
  }
  if (auto it = config.find("pubkey"); it != config.end() && it->is_string()) settings.pubkey = it->get<std::string>();
  if (auto it = config.find("requireSignedVersion"); it != config.end()) {
    if (!it->is_boolean()) return std::unexpected(Error{"the updater setting `requireSignedVersion` is not a boolean"});
    settings.require_signed_version = it->get<bool>();
  }
  if (auto it = config.find("trustRoots"); it != config.end() && it->is_string() && !it->get<std::string>().empty())
    settings.trust_roots = it->get<std::string>();
  return settings;
}

webview::Result<void> UpdaterPlugin::initialize(const webview::AppHandle& app, const webview::Json& config) {
  // Unusable settings do not stop the application: each check reports them.
  settings_ = settings_from_json(config);
  // The application's version is set for the user agent before any request.
  detail::set_user_agent_version(app.package_info().version);
  // An install that was killed at quit may have left its side folder beside the tree.
  if (auto tree = running_install_tree())
    for (const std::string& left : recover_interrupted_install(*tree)) std::fprintf(stderr, "updater: %s\n", left.c_str());
  return {};
}

// A hook set with replace_install takes the place of the whole install. Otherwise the running tree
// is the target, and the unpacked-size limit comes from the release's settings only when it has
// them.
Result<void> UpdaterPlugin::install(const Release& release, std::span<const std::uint8_t> bytes) const {
  if (install_) return install_(release, bytes);
  auto tree = running_install_tree();
  if (!tree) return std::unexpected(tree.error());
  InstallOptions options;
  if (release.settings) options.max_unpacked_size = release.settings->max_archive_size;
  return install_into(*tree, bytes, options);
}

void UpdaterPlugin::replace_install(InstallFn install) { install_ = std::move(install); }

std::unique_ptr<webview::Plugin> make_plugin() { return std::make_unique<UpdaterPlugin>(); }

// dynamic_cast gives null both when nothing is registered as "updater" and when what is registered
// there is not an UpdaterPlugin.
UpdaterPlugin* plugin_of(const webview::AppHandle& app) {
  return dynamic_cast<UpdaterPlugin*>(app.plugin("updater"));
}

// Settings errors found at initialise surface here, and the Updater is built from the stored
// settings and the application's version.
Result<Updater> updater_for(const webview::AppHandle& app) {
  UpdaterPlugin* plugin = plugin_of(app);
  if (plugin == nullptr) return std::unexpected(Error{"the updater plug-in is not registered"});
  if (!plugin->settings()) return std::unexpected(plugin->settings().error());
  return Updater::build(*plugin->settings(), app.package_info().version);
}

// Goes through the plug-in so that a hook set with replace_install applies here too.
Result<void> install(const webview::AppHandle& app, const Release& release, std::span<const std::uint8_t> bytes) {
  UpdaterPlugin* plugin = plugin_of(app);
  if (plugin == nullptr) return std::unexpected(Error{"the updater plug-in is not registered"});
  return plugin->install(release, bytes);
}

}  // namespace updater
