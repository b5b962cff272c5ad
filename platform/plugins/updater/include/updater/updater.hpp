#pragma once
// The software updater: a plug-in of the framework that asks a signed release feed over
// HTTPS whether a newer version exists, downloads its archive into memory, verifies the
// archive's minisign signature against the configured public key, and installs a verified
// archive in place of the running install tree.
//
// Every operation here blocks its calling thread (network, disk); none takes a lock of the
// caller's. Any thread may call them; none may be called from the main thread while the
// main thread must stay responsive.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webview/webview.hpp"

namespace updater {

struct Error {
  std::string message;
};
template <class T>
using Result = std::expected<T, Error>;

// ---- fixed texts -------------------------------------------------------------------------
inline constexpr std::string_view kNoValidReleaseJson =
    "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kUrlMissing = "the `url` field was not set on the updater response";
inline constexpr std::string_view kSignatureMissing =
    "the `signature` field was not set on the updater response";
inline constexpr std::string_view kSignatureVerificationFailed = "The signature verification failed";
inline constexpr std::string_view kWrongKey =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kDownloadFailedPrefix = "Download request failed with status: ";
inline constexpr std::string_view kNotSameMountPoint = "temp directory is not on the same mount point as the app";
inline constexpr std::string_view kMoveFailed = "Failed to move the new app into place";

// "the platform `{}` was not found in the response `platforms` object"
std::string platform_not_found(std::string_view key);
// "None of the fallback platforms `{}` were found in the response `platforms` object"
std::string fallback_platforms_not_found(std::span<const std::string> keys);
// The version named in the signature differs from the one the feed announced.
std::string signed_version_mismatch(std::string_view signed_version, std::string_view announced);
// The signature names no version although `requireSignedVersion` is set.
std::string signed_version_required();
// The signature text is not base64.
std::string signature_not_base64(std::string_view signature);
// "failed to install the update and to restore the previous app, which was left at {}"
std::string restore_failed(std::string_view left_at);
// The install tree holds an entry that its install did not put there (another program's
// files, a data folder): the tree is not replaced.
std::string tree_holds_foreign_entry(std::string_view tree, std::string_view entry);
// The install tree's marker is missing or lists no files: the tree is not replaced.
std::string tree_without_file_list(std::string_view tree, std::string_view why);
// A verified archive that does not hold an install tree (no program, no marker, or an
// entry that its marker does not list): nothing is installed.
std::string archive_not_install_tree(std::string_view why);

// ---- settings ----------------------------------------------------------------------------
// Bounds of the feed's transfers, so that a feed that stops answering, or sends a byte now
// and then, cannot hold a check for ever.
struct TransferLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(30)};
  std::chrono::milliseconds manifest{std::chrono::seconds(60)};  // the whole manifest transfer
  std::chrono::milliseconds archive{std::chrono::hours(1)};      // the whole archive download
  // A transfer that keeps below min_speed bytes a second over min_speed_window fails.
  std::uint64_t min_speed = 1024;
  std::chrono::seconds min_speed_window{30};
};

struct Settings {
  std::vector<std::string> endpoints;  // release feeds, asked in order
  std::string pubkey;                  // base64 of the minisign public-key file's text
  bool require_signed_version = false;
  // A file of PEM certificates to trust in place of the system's (tests with a local CA).
  std::optional<std::string> trust_roots;
  // The platform keys looked up in a manifest's `platforms`, in order.
  std::vector<std::string> targets = default_targets();
  // Largest archive accepted (download and unpacked size).
  std::uint64_t max_archive_size = 1ull << 30;
  TransferLimits limits;

  static std::vector<std::string> default_targets();
};

// Reads the plug-in's settings object of the generated configuration:
// {"endpoints": [...], "pubkey": "...", "requireSignedVersion": bool, "trustRoots": "path"}.
Result<Settings> settings_from_json(const webview::Json& config);

// ---- the release and its check -----------------------------------------------------------
// The record of a release that a check found; what the download and the install need.
struct Release {
  std::string version;                 // the release's version text
  std::optional<std::string> notes;    // release notes
  std::optional<std::string> pub_date;
  std::string current_version;         // the running program's version
  std::string target;                  // the platform key that matched (or "" without `platforms`)
  std::string download_url;
  std::string signature;               // base64 of the minisign signature file
  std::shared_ptr<const Settings> settings;
};

class Updater {
 public:
  // Fails with the settings errors (no endpoints, an endpoint that is not https).
  static Result<Updater> build(Settings settings, std::string current_version);

  // Asks the endpoints in order. None: no newer version (status 204, or a version that is
  // not greater than the running one).
  [[nodiscard]] Result<std::optional<Release>> check() const;

  [[nodiscard]] const Settings& settings() const { return *settings_; }

 private:
  Updater(std::shared_ptr<const Settings> settings, std::string current_version);
  std::shared_ptr<const Settings> settings_;
  std::string current_version_;
};

// Downloads the release's archive into memory and verifies it (verify_minisign below).
Result<std::vector<std::uint8_t>> download(const Release& release);

// Checks data against a minisign signature. signature_b64: base64 of the signature file's
// text; pubkey_b64: base64 of the public-key file's text. A version named in the trusted
// comment ("version:<v>") must equal announced_version; require_signed_version demands one.
Result<void> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_b64,
                             std::string_view pubkey_b64, std::string_view announced_version,
                             bool require_signed_version);

// ---- install -----------------------------------------------------------------------------
struct InstallOptions {
  std::uint64_t max_unpacked_size = 1ull << 30;  // sum of the entries' sizes
};

// The file that marks a folder as an install tree (written by the install step). Its text
// ends with a line "files:" and then the path of every file of the tree, one a line,
// relative to the tree (the marker's own path among them).
inline constexpr std::string_view kInstallTreeMarker = "share/bladecage/install-tree.txt";
inline constexpr std::string_view kInstallTreeFilesLine = "files:";
// The program inside an install tree.
inline constexpr std::string_view kInstallTreeProgram = "bin/bladecage";

// The install tree of the running program: the folder above the `bin/` that holds the
// executable, holding the marker. A program run from its build tree has none.
Result<std::filesystem::path> running_install_tree();

// Unpacks a verified gzip tar (one top-level folder holding the install tree) into a side
// folder beside app_dir, then exchanges it with app_dir in one atomic rename, so that
// app_dir is at every moment either the old tree or the new one, whole; the old tree is
// then removed. Nothing is changed, and an error answered, when:
// - app_dir holds anything that its marker does not list (it is not a folder of its own);
// - an entry could reach outside the new folder (absolute paths, "..", a link whose
//   resolution, through the links unpacked with it, leaves the folder), is a device, a FIFO
//   or a socket, or takes the sizes past the cap;
// - the unpacked tree is not an install tree: no program, no marker with its list of
//   files, or an entry that the list does not name.
// Set-user-id and set-group-id bits are dropped; owners are never taken from the archive.
Result<void> install_into(const std::filesystem::path& app_dir, std::span<const std::uint8_t> archive,
                          const InstallOptions& options = {});

// Removes what an install that was killed left beside app_dir: its side folder (an
// unfinished unpack, or the old tree after the exchange), recognised by its name and by
// the lock file that an install holds in it while it works, or, from an earlier form of
// the install, a side folder that holds nothing but what its own install tree's marker
// lists (checked whatever the modes of its folders, and moved into a locked side folder
// before it is removed, so that a removal cut short leaves a side folder of the current
// form). A lock file that is not a plain file is never opened in a way that could block:
// its folder is not ours. Touches nothing else and nothing that a running install still
// holds. Answers one line for each folder of a side folder's name that it leaves (not
// ours, or not removable); the next start tries again. Cheap when there is nothing to do
// (one listing of app_dir's parent folder).
std::vector<std::string> recover_interrupted_install(const std::filesystem::path& app_dir);

// ---- the plug-in -------------------------------------------------------------------------
using InstallFn = std::function<Result<void>(const Release&, std::span<const std::uint8_t>)>;

class UpdaterPlugin : public webview::Plugin {
 public:
  UpdaterPlugin() = default;
  [[nodiscard]] std::string name() const override { return "updater"; }
  webview::Result<void> initialize(const webview::AppHandle& app, const webview::Json& config) override;

  // The settings read at initialisation, or their error.
  [[nodiscard]] const Result<Settings>& settings() const { return settings_; }

  // Installs a downloaded release in place of the running install tree. Does not relaunch.
  Result<void> install(const Release& release, std::span<const std::uint8_t> bytes) const;
  // Replaces the install operation (a program embedding the framework without an install
  // tree, or a test recording what would be installed).
  void replace_install(InstallFn install);

 private:
  Result<Settings> settings_ = std::unexpected(Error{"the updater plug-in is not initialised"});
  InstallFn install_;
};

std::unique_ptr<webview::Plugin> make_plugin();

// The registered plug-in, or nullptr.
UpdaterPlugin* plugin_of(const webview::AppHandle& app);

// An updater built from the registered plug-in's settings and the package version.
Result<Updater> updater_for(const webview::AppHandle& app);

// Installs through the registered plug-in.
Result<void> install(const webview::AppHandle& app, const Release& release,
                     std::span<const std::uint8_t> bytes);

}  // namespace updater
