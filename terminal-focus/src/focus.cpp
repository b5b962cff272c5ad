/*
 * Focuses a terminal session by passing a target (an optional bundle path and an optional tty) to
 * a list of focusers in order. focus_target skips focusers that cannot take the target, and it
 * stops at the first success or at any error other than SessionNotShown. ITerm2Focuser runs
 * osascript with its script and the tty through an injected runner. It maps the exit status,
 * standard error and standard output onto FocusError cases, and it runs open only after a
 * "focused" answer.
 */
#include "terminal_focus/focus.hpp"

#include "text/text.hpp"

namespace terminal_focus {

std::string FocusError::display_text() const {
  struct Text {
    std::string operator()(const UnknownSession&) const { return std::string(kUnknownSessionText); }
    std::string operator()(const NoApplication&) const { return std::string(kNoApplicationText); }
    std::string operator()(const NoFocuser& e) const { return std::string(kNoFocuserText) + e.app; }
    std::string operator()(const SessionNotShown&) const { return std::string(kSessionNotShownText); }
    std::string operator()(const AutomationDenied&) const { return std::string(kAutomationDeniedText); }
    std::string operator()(const NoAnswer& e) const { return std::string(kNoAnswerText) + e.detail; }
  };
  return std::visit(Text{}, value_);
}

std::expected<process::Output, std::error_code> run_command(const std::string& program,
                                                            const std::vector<std::string>& args) {
  return process::run(program, args);
}

// Only the tty decides; the bundle path is not looked at, so a target in any application with a
// terminal is tried.
bool ITerm2Focuser::can_focus(const FocusTarget& target) const { return target.tty.has_value(); }

FocusResult ITerm2Focuser::focus(const FocusTarget& target) const {
  if (!target.tty) return std::unexpected(FocusError::SessionNotShown{});
  auto script = runner(std::string(kOsascriptProgram), {"-e", std::string(FOCUS_SCRIPT), *target.tty});
  if (!script) return std::unexpected(FocusError::NoAnswer{script.error().message()});

  const std::string out = text::utf8_lossy(script->stdout_bytes);
  const std::string err = text::utf8_lossy(script->stderr_bytes);
  if (!script->status.success()) {
    // -1743: the user has not allowed this application to send Apple events to iTerm2.
    if (err.find("-1743") != std::string::npos) return std::unexpected(FocusError::AutomationDenied{});
    return std::unexpected(FocusError::NoAnswer{std::string(text::trim_white_space(err))});
  }
  // This is read only after a successful exit, so with a failing status even "focused" output is
  // an error. Any other answer, such as "not found", becomes SessionNotShown, which lets
  // focus_target try the next focuser.
  if (text::trim_white_space(out) != "focused") return std::unexpected(FocusError::SessionNotShown{});

  // Whatever open answers, the session was selected.
  auto open = runner(std::string(kOpenProgram), {"-b", std::string(kITerm2BundleId)});
  if (!open) return std::unexpected(FocusError::NoAnswer{open.error().message()});
  return {};
}

FocuserList default_focusers() {
  FocuserList list;
  list.push_back(std::make_unique<ITerm2Focuser>(run_command));
  return list;
}

FocusResult focus_target(const FocuserList& focusers, const FocusTarget& target) {
  bool applied = false;
  for (const auto& focuser : focusers) {
    if (!focuser->can_focus(target)) continue;
    applied = true;
    auto result = focuser->focus(target);
    if (result || !result.error().is<FocusError::SessionNotShown>()) return result;
  }
  // Some focuser applied, but each one said SessionNotShown. Otherwise the error names the bundle
  // when one is known.
  if (applied) return std::unexpected(FocusError::SessionNotShown{});
  if (target.app) return std::unexpected(FocusError::NoFocuser{text::utf8_lossy(target.app->native())});
  return std::unexpected(FocusError::NoApplication{});
}

}  // namespace terminal_focus
