#pragma once
// The key-value store: a plug-in of the framework that keeps one JSON object per file in
// the application data directory. A store is opened once per file and shared by every
// later user; changes are saved 100 ms after the last one (debounced), at once on request,
// and when the application exits for every opened store that changed since it was read or
// last saved, or whose file does not exist yet: a store left as it was read is not written
// back over what another instance saved to the same file meanwhile. Each save writes the whole
// object to a temporary file beside the target, flushes it and renames it over the
// target, so that a crash during a save leaves either the old or the new file.
//
// Every member may be called from any thread.
#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "webview/webview.hpp"

namespace store {

struct Error {
  std::string message;
};
template <class T>
using Result = std::expected<T, Error>;

// The change notification broadcast whenever a key is set: {"path","key","value","exists"}.
inline constexpr std::string_view kChangeEvent = "store://change";

struct StoreOptions {
  // Debounce of the auto-save after a change; none: no auto-save.
  std::optional<std::chrono::milliseconds> auto_save = std::chrono::milliseconds(100);
};

class StorePlugin;

class Store {
 public:
  // A copy of the value under key, or none.
  [[nodiscard]] std::optional<webview::Json> get(std::string_view key) const;
  // Sets key, broadcasts the change notification and arms the auto-save.
  void set(std::string key, webview::Json value);
  // Writes the whole object to the file now (creating its folder) and cancels an armed
  // auto-save.
  Result<void> save();
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // Implementation detail of the plug-in.
  struct Private;
  Store(std::filesystem::path path, StoreOptions options, std::weak_ptr<Private> owner);

 private:
  friend class StorePlugin;
  Result<void> save_locked(std::unique_lock<std::mutex>& lock);

  const std::filesystem::path path_;
  const StoreOptions options_;
  std::weak_ptr<Private> owner_;
  mutable std::mutex mutex_;
  webview::Json data_ = webview::Json::object();
  std::optional<std::chrono::steady_clock::time_point> due_;  // armed auto-save
  bool changed_ = false;  // set since it was read or last saved
};

class StorePlugin : public webview::Plugin {
 public:
  StorePlugin();
  ~StorePlugin() override;
  [[nodiscard]] std::string name() const override { return "store"; }
  webview::Result<void> initialize(const webview::AppHandle& app, const webview::Json& config) override;
  // Saves the opened stores when the loop exits (save_changed).
  void on_run_event(const webview::AppHandle& app, const webview::RunEvent& event) override;

  // The open store of path (relative paths resolve in the application data directory);
  // opens it, loading the file, on first use. A missing or malformed file opens empty.
  Result<std::shared_ptr<Store>> load(std::string_view path, StoreOptions options = {});
  // Saves every opened store that changed since it was read or last saved, or whose file
  // does not exist yet; answers the first failure.
  Result<void> save_changed();

 private:
  std::shared_ptr<Store::Private> private_;
};

std::unique_ptr<webview::Plugin> make_plugin();

// The registered plug-in, or nullptr.
StorePlugin* plugin_of(const webview::AppHandle& app);

// Reads the whole file as a JSON object; none when it is missing, unreadable or not an
// object.
std::optional<webview::Json> read_store_file(const std::filesystem::path& path);
// Writes text to path atomically (temporary file in the same folder, flush, rename); the
// temporary file is locked (flock) from its creation until the rename.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text);
// Removes the temporary files of path that saves killed before their rename left behind:
// those whose lock no save, of this process or another, holds.
void remove_stale_temp_files(const std::filesystem::path& path);

}  // namespace store
