#pragma once
// The in-memory testing backend: its builder, and what the tests need to drive an
// application built with it without a display.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webview/webview.hpp"

namespace webview::testing {

struct SentEvent {
  std::string window_label;  // the page it was delivered to
  std::string event;
  std::string payload_json;
};

struct Answer {
  bool answered = false;
  bool ok = false;
  std::string text;  // JSON text on success, error text on failure
};

// A builder of applications on the testing backend.
Builder builder();
// Sets the monitors (the first is the primary one) before or after build.
void set_monitors(const AppHandle& app, std::vector<Monitor> monitors);
// Sets no primary monitor.
void clear_primary_monitor(const AppHandle& app);
// Runs the loop's ready phase (creates the windows, runs the setup hook) without blocking.
// The calling thread becomes the main thread. A failing setup hook's error is answered
// unchanged (and Ready is not passed on).
Result<void> start(App& app, RunEventCallback on_run_event);
// Runs the posted main-thread work until none is left.
void drain(const AppHandle& app);
// Requests the exit and delivers ExitRequested and Exit to the callbacks; answers the code.
int stop(const AppHandle& app, int code = 0);
// Sends a command from the page of window `label`; waits up to timeout_ms for the answer.
Answer invoke(const AppHandle& app, const std::string& label, const std::string& command,
              Payload payload, int timeout_ms = 5000);
// Hands one raw message to the framework as the page of window `label` sends it
// ({"id":N,"cmd":...,"payload":...}); waits up to timeout_ms for the answer to request `id`.
Answer page_message(const AppHandle& app, const std::string& label, std::string_view text, std::uint64_t id,
                    int timeout_ms = 5000);
// Every event delivered to a page so far, in order; a page hears an event only when it
// listens to it (see listen_page).
std::vector<SentEvent> sent_events(const AppHandle& app);
void clear_sent_events(const AppHandle& app);
// Forgets the answers recorded and not yet waited for.
void clear_answers(const AppHandle& app);
// Makes the page of window `label` listen to `event` (target: any, or only its own label).
void listen_page(const AppHandle& app, const std::string& label, const std::string& event,
                 bool own_window_only = false);
// Whether AppHandle::restart was called (the loop then ended as for an exit).
bool restart_requested(const AppHandle& app);
// Whether the loop has ended (after its Exit event).
bool exited(const AppHandle& app);
// The hints a window has on the display (from its configuration and its NSWindow's
// settings); none for a window that does not exist.
struct WindowHints {
  bool keep_above = false;
  bool on_all_desktops = false;
  bool skip_taskbar_and_pager = false;
  bool takes_focus = true;
};
std::optional<WindowHints> window_hints(const AppHandle& app, const std::string& label);
// The pointer over a window's client area (points from its top left), as the toolkit
// reports it to the window's NSWindow; nothing happens before the NSWindow exists.
enum class PointerKind { Enter, Leave, Motion };
void pointer_event(const AppHandle& app, const std::string& label, PointerKind kind, double x, double y);
// Makes the window's NSWindow unavailable (also before the window is made): asking for
// it answers an error.
void withhold_ns_window(const AppHandle& app, const std::string& label);
// The window that has the keyboard focus, if any.
std::optional<std::string> focused_window(const AppHandle& app);
// Delivers a window event to the window's listeners (e.g. a close request from the title bar).
void window_event(const AppHandle& app, const std::string& label, WindowEventKind kind);

}  // namespace webview::testing
