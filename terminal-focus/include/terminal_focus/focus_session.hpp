#pragma once
// The focus_session command: from a session's identifier to its terminal session in
// front.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "session_monitor/session.hpp"
#include "terminal_focus/focus.hpp"
#include "terminal_focus/process_list.hpp"
#include "webview/webview.hpp"

namespace terminal_focus {

// What the command runs; the defaults are the application's.
struct FocusOptions {
  std::string ps_program = std::string(kPsProgram);
  std::function<FocuserList()> make_focusers = default_focusers;
};

// The pid of the first stored session whose identifier equals `identifier` byte for
// byte; none when the state is missing, poisoned or has no such session. Holds the
// lock only for the lookup.
std::optional<std::uint32_t> session_pid(session_monitor::SessionsState* state,
                                         std::string_view identifier);

// Lists the processes once with ps, walks up from `pid` to the application bundle,
// takes the tty of `pid` itself and hands the target to a fresh focuser list.
FocusResult focus_process(std::uint32_t pid, const FocusOptions& options = {});

// The command body: session_pid over the registered SessionsState (UnknownSession when
// it finds nothing), then focus_process.
FocusResult focus_session(const webview::AppHandle& app, std::string_view identifier);
FocusResult focus_session(const webview::AppHandle& app, std::string_view identifier,
                          const FocusOptions& options);

}  // namespace terminal_focus
