#include "terminal_focus/focus_session.hpp"

namespace terminal_focus {

std::optional<std::uint32_t> session_pid(session_monitor::SessionsState* state,
                                         std::string_view identifier) {
  if (state == nullptr) return std::nullopt;
  auto guard = state->data.lock();
  if (guard.poisoned()) return std::nullopt;
  for (const auto& session : guard->sessions) {
    if (session.identifier == identifier) return session.pid;
  }
  return std::nullopt;
}

FocusResult focus_process(std::uint32_t pid, const FocusOptions& options) {
  // Only ps's standard output counts: its exit status and standard error are not read.
  auto ps = process::run(options.ps_program, kPsArguments);
  if (!ps) return std::unexpected(FocusError::NoApplication{});
  const ProcessList list = parse_process_list(ps->stdout_bytes);

  const auto chain = parent_chain(list, pid);
  if (chain.empty()) return std::unexpected(FocusError::NoApplication{});

  // The terminal is the session process's own, even when the bundle is an ancestor's.
  const FocusTarget target{find_bundle(chain), chain.front()->tty};
  const FocuserList focusers = options.make_focusers();
  return focus_target(focusers, target);
}

}  // namespace terminal_focus
