#pragma once
// The update commands of the pages: a check on request with its two events, the install
// with its restart, skipping and putting off the offer, reading it, and opening the
// `update` window. Each answers success or the error text that the page is given.
//
// update_check waits for the main thread's window requests only and hands the network to
// a check thread of its own; update_install blocks its calling thread (disk). Both are run
// as tasks of the runtime's pool; the others return at once and may run on any thread.
// Window operations from another thread are posted to the main thread.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_updater/check.hpp"
#include "updater/updater.hpp"
#include "webview/webview.hpp"

namespace app_updater {

inline constexpr std::string_view kUpdateWindowLabel = "update";
inline constexpr std::string_view kUpdateCheckStartedEvent = "update-check-started";
inline constexpr std::string_view kUpdateCheckFinishedEvent = "update-check-finished";
inline constexpr std::string_view kUpdateWindowMissing = "the update window is missing";
inline constexpr std::string_view kNothingToInstall = "no version waits to be installed";

// Success, or the text of the failure.
using CommandResult = std::expected<void, std::string>;

// The payload of "update-check-finished".
struct UpdateCheckResult {
  std::string current_version;
  std::optional<std::string> failure;  // none: the check succeeded
};

// {"currentVersion":"…","failure":"…"}, compact, "failure" left out when there is none.
std::string serialize_update_check_result(const UpdateCheckResult& result);

// ---- the update window ---------------------------------------------------------------------

// The webview window labelled `update`, or none.
std::optional<webview::WebviewWindow> find_update_window(const webview::AppHandle& app);

// Hides the `update` window when it exists; a failure is dropped.
void hide_update_window(const webview::AppHandle& app);

// Centres the `update` window on its screen, shows it and gives it the focus, in this
// order. Fails with kUpdateWindowMissing, or with the first failing operation's text
// (the later ones are not asked for).
CommandResult update_window_open(const webview::AppHandle& app);

// ---- check and install ---------------------------------------------------------------------

using CommandDone = std::function<void(const CommandResult&)>;

// Brings the `update` window forward (as update_window_open; its failure is the answer,
// and then nothing else happens), broadcasts "update-check-started", runs
// check_and_download through run_check (joining a check that already runs), then renews
// the offer ("update-offered" or "update-withdrawn"), broadcasts "update-check-finished"
// with the check's outcome and answers. A failed check does not fail the command.
// The calling thread returns once the check has started: answer is called after the
// finished event on the check's thread (or at once, on the calling thread, with the
// window step's failure). So a check that the feed holds up holds no pool worker.
void update_check(const webview::AppHandle& app, CommandDone answer);
// The same with the check handed in (tests).
void update_check_with(const webview::AppHandle& app, CheckFn check, CommandDone answer);

// Takes the pending update out of its slot (kNothingToInstall when there is none),
// installs it through the updater plug-in without holding any lock, and on success
// restarts the application: on the real backend the call then never returns. A failed
// install answers the install's error text; the update is not put back.
CommandResult update_install(const webview::AppHandle& app);

// ---- the offer -------------------------------------------------------------------------------

// Records the pending version as "skipped_version" and saves "updates.json" at once,
// then publishes the offer and hides the `update` window. Without a pending update
// nothing is written, yet the offer is published and the window hidden. Fails with the
// store's error text when the store cannot be opened or saved (nothing published then).
CommandResult update_skip(const webview::AppHandle& app);

// Sets the put-off flag (until the next renewal of the offer), publishes the offer and
// hides the `update` window. Never fails.
void update_put_off(const webview::AppHandle& app);

// The current offer's JSON text, or "null" when there is none.
std::string update_offer_read(const webview::AppHandle& app);

}  // namespace app_updater
