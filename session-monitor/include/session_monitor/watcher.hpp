#pragma once
// The session watcher, the one writer of SessionsState, and the read_sessions command.
#include <string_view>

#include "session_monitor/session.hpp"
#include "session_monitor/sources.hpp"
#include "webview/webview.hpp"

namespace session_monitor {

inline constexpr std::string_view kSessionsChangedEvent = "sessions-changed";

// One pass: lists every agent, merges by identifier (a later agent wins), sorts, and when
// the list differs from the stored one stores it under the next version and broadcasts
// "sessions-changed" after releasing the lock. Skips storing when SessionsState is not
// registered or its lock is poisoned. Answers whether it broadcast.
bool watcher_pass(const webview::AppHandle& app, AgentList& agents);

// The body of the watcher thread: a pass, then one second of sleep, for ever.
[[noreturn]] void session_watcher_loop(webview::AppHandle app, AgentList agents);

// A copy of the stored list and version; version 0 and no sessions when SessionsState is
// missing or poisoned.
SessionSnapshot read_sessions(const webview::AppHandle& app);

}  // namespace session_monitor
