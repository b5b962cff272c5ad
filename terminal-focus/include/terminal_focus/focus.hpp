#pragma once
// Bringing a terminal session to the front: the target, the six failures with their
// display texts, the focuser interface, the program runner the focusers use, and the
// iTerm2 focuser with its AppleScript.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include "process/run.hpp"

namespace terminal_focus {

// What the focusers receive.
struct FocusTarget {
  // The application bundle the session runs under (its last component ends in ".app").
  std::optional<std::filesystem::path> app;
  // The terminal of the session's own process, as ps prints it (without "/dev/").
  std::optional<std::string> tty;
};

inline constexpr std::string_view kUnknownSessionText = "no open session has this key";
inline constexpr std::string_view kNoApplicationText = "the session runs in no application found";
inline constexpr std::string_view kNoFocuserText = "no way to bring a session to the front in ";
inline constexpr std::string_view kSessionNotShownText = "the application does not show the session";
inline constexpr std::string_view kAutomationDeniedText =
    "macOS does not let BladeCage control the application: allow it in System Settings "
    "\u2192 Privacy & Security \u2192 Automation";
inline constexpr std::string_view kNoAnswerText = "the application did not answer: ";

// The failures of focusing, each with one display text; NoFocuser and NoAnswer append
// their text to it.
class FocusError {
 public:
  struct UnknownSession {
    friend bool operator==(const UnknownSession&, const UnknownSession&) = default;
  };
  struct NoApplication {
    friend bool operator==(const NoApplication&, const NoApplication&) = default;
  };
  struct NoFocuser {
    std::string app;
    friend bool operator==(const NoFocuser&, const NoFocuser&) = default;
  };
  struct SessionNotShown {
    friend bool operator==(const SessionNotShown&, const SessionNotShown&) = default;
  };
  struct AutomationDenied {
    friend bool operator==(const AutomationDenied&, const AutomationDenied&) = default;
  };
  struct NoAnswer {
    std::string detail;
    friend bool operator==(const NoAnswer&, const NoAnswer&) = default;
  };
  using Variant = std::variant<UnknownSession, NoApplication, NoFocuser, SessionNotShown,
                               AutomationDenied, NoAnswer>;

  template <class V>
    requires std::is_constructible_v<Variant, V&&>
  FocusError(V&& value) : value_(std::forward<V>(value)) {}  // NOLINT: implicit on purpose

  [[nodiscard]] const Variant& value() const { return value_; }
  template <class V>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<V>(value_);
  }
  [[nodiscard]] std::string display_text() const;
  friend bool operator==(const FocusError&, const FocusError&) = default;

 private:
  Variant value_;
};

using FocusResult = std::expected<void, FocusError>;

// One way of bringing a session to the front.
class Focuser {
 public:
  virtual ~Focuser() = default;
  // Whether this focuser applies to the target.
  [[nodiscard]] virtual bool can_focus(const FocusTarget& target) const = 0;
  virtual FocusResult focus(const FocusTarget& target) const = 0;
};

// Runs a program by path with arguments, empty standard input and both outputs
// captured, and waits for its end; the error is the start failure.
using CommandRunner = std::function<std::expected<process::Output, std::error_code>(
    const std::string& program, const std::vector<std::string>& args)>;

// The runner the application uses.
std::expected<process::Output, std::error_code> run_command(const std::string& program,
                                                            const std::vector<std::string>& args);

inline constexpr std::string_view kOsascriptProgram = "/usr/bin/osascript";
inline constexpr std::string_view kOpenProgram = "/usr/bin/open";
inline constexpr std::string_view kITerm2BundleId = "com.googlecode.iterm2";

// Selects, in iTerm2, the session whose tty is "/dev/" followed by the one argument and
// answers "focused", "not found" or "not running".
inline constexpr std::string_view FOCUS_SCRIPT =
    "on run argv\n"
    "    if not (application id \"com.googlecode.iterm2\" is running) then return \"not running\"\n"
    "    set target to \"/dev/\" & item 1 of argv\n"
    "    tell application id \"com.googlecode.iterm2\"\n"
    "        repeat with aWindow in windows\n"
    "            repeat with aTab in tabs of aWindow\n"
    "                repeat with aSession in sessions of aTab\n"
    "                    if (tty of aSession) is target then\n"
    "                        select aSession\n"
    "                        select aTab\n"
    "                        select aWindow\n"
    "                        activate\n"
    "                        return \"focused\"\n"
    "                    end if\n"
    "                end repeat\n"
    "            end repeat\n"
    "        end repeat\n"
    "    end tell\n"
    "    return \"not found\"\n"
    "end run";

// Focuses iTerm2's session of the target's tty through osascript, then activates
// iTerm2 through open. Applies to every target that has a tty.
class ITerm2Focuser final : public Focuser {
 public:
  explicit ITerm2Focuser(CommandRunner runner) : runner(std::move(runner)) {}
  [[nodiscard]] bool can_focus(const FocusTarget& target) const override;
  FocusResult focus(const FocusTarget& target) const override;

  CommandRunner runner;
};

using FocuserList = std::vector<std::unique_ptr<Focuser>>;

// A new list with one ITerm2Focuser over run_command.
FocuserList default_focusers();

// Tries the focusers that apply, in order; only SessionNotShown moves on to the next.
// With none applying: NoFocuser with the app path, else NoApplication.
FocusResult focus_target(const FocuserList& focusers, const FocusTarget& target);

}  // namespace terminal_focus
