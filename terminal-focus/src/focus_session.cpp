/*
 * Looks up the session identifier's pid in the app's session state and then focuses that process.
 * An unknown identifier or poisoned state fails with UnknownSession before ps is run.
 */
#include "terminal_focus/focus_session.hpp"

namespace terminal_focus {

FocusResult focus_session(const webview::AppHandle& app, std::string_view identifier,
                          const FocusOptions& options) {
  const auto pid = session_pid(app.state<session_monitor::SessionsState>(), identifier);
  if (!pid) return std::unexpected(FocusError::UnknownSession{});
  return focus_process(*pid, options);
}

FocusResult focus_session(const webview::AppHandle& app, std::string_view identifier) {
  return focus_session(app, identifier, FocusOptions{});
}

}  // namespace terminal_focus
