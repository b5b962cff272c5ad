/*
 * Checks the error texts, the stored script, ITerm2Focuser and focus_target without launching
 * programs, except in the last test. FakeRunner takes the place of the command runner. It answers
 * a queue of scripted replies in order and records each program and argument list, so tests can
 * check both results and which commands ran. exited and start_failure build the two kinds of
 * reply. ScriptedFocuser gives focus_target a focuser whose applicability and result are fixed and
 * whose focus calls are counted.
 */
#include "terminal_focus/focus.hpp"

#include <algorithm>
#include <deque>

#include <gtest/gtest.h>

namespace terminal_focus {
namespace {

using Reply = std::expected<process::Output, std::error_code>;

struct Call {
  std::string program;
  std::vector<std::string> args;
};

// Answers the scripted replies in order and records every call.
struct FakeRunner {
  // Replies are used front first, one per call.
  std::deque<Reply> replies;
  std::vector<Call> calls;

  CommandRunner runner() {
    // The lambda captures this, so the FakeRunner must outlive any focuser holding the runner.
    return [this](const std::string& program, const std::vector<std::string>& args) -> Reply {
      calls.push_back({program, args});
      // Once the queue is empty, every call fails with not_supported, which a focuser reports as
      // NoAnswer.
      if (replies.empty()) return std::unexpected(std::make_error_code(std::errc::not_supported));
      Reply reply = std::move(replies.front());
      replies.pop_front();
      return reply;
    };
  }
};

Reply exited(int code, std::string out, std::string err = {}) {
  process::Output output;
  output.status.code = code;
  output.stdout_bytes = std::move(out);
  output.stderr_bytes = std::move(err);
  return output;
}

Reply start_failure(std::errc e) { return std::unexpected(std::make_error_code(e)); }

// The target has both a bundle and a tty, so ITerm2Focuser applies; it reads only the tty.
const FocusTarget kTarget{std::filesystem::path("/Applications/iTerm.app"), "ttys003"};

TEST(FocusError, DisplayTexts) {
  EXPECT_EQ(FocusError(FocusError::UnknownSession{}).display_text(), "no open session has this key");
  EXPECT_EQ(FocusError(FocusError::NoApplication{}).display_text(),
            "the session runs in no application found");
  EXPECT_EQ(FocusError(FocusError::NoFocuser{"/Applications/X.app"}).display_text(),
            "no way to bring a session to the front in /Applications/X.app");
  EXPECT_EQ(FocusError(FocusError::SessionNotShown{}).display_text(),
            "the application does not show the session");
  EXPECT_EQ(FocusError(FocusError::AutomationDenied{}).display_text(),
            "macOS does not let BladeCage control the application: allow it in System Settings "
            "\xE2\x86\x92 Privacy & Security \xE2\x86\x92 Automation");
  EXPECT_EQ(FocusError(FocusError::NoAnswer{"boom"}).display_text(),
            "the application did not answer: boom");
  // An empty detail leaves only the prefix text, trailing space included.
  EXPECT_EQ(FocusError(FocusError::NoAnswer{}).display_text(), "the application did not answer: ");
}

TEST(FocusScript, IsStoredWhole) {
  // The size and line count pin the whole script, so any edit to it must update these numbers.
  EXPECT_EQ(FOCUS_SCRIPT.size(), 720u);
  EXPECT_EQ(std::count(FOCUS_SCRIPT.begin(), FOCUS_SCRIPT.end(), '\n'), 19);  // 20 lines
  EXPECT_TRUE(FOCUS_SCRIPT.starts_with("on run argv\n    if not (application id "));
  EXPECT_TRUE(FOCUS_SCRIPT.ends_with("    return \"not found\"\nend run"));
}

TEST(ITerm2Focuser, AppliesExactlyToTargetsWithATty) {
  FakeRunner fake;
  const ITerm2Focuser focuser(fake.runner());
  // The bundle path plays no part: with no path or with another application's path, a tty is
  // enough.
  EXPECT_TRUE(focuser.can_focus({std::nullopt, "ttys001"}));
  EXPECT_TRUE(focuser.can_focus({std::filesystem::path("/Applications/Other.app"), "ttys001"}));
  EXPECT_FALSE(focuser.can_focus({std::filesystem::path("/Applications/iTerm.app"), std::nullopt}));
  // Without a tty, focus runs nothing.
  EXPECT_EQ(focuser.focus({std::nullopt, std::nullopt}), std::unexpected(FocusError::SessionNotShown{}));
  EXPECT_TRUE(fake.calls.empty());
}

TEST(ITerm2Focuser, FocusedRunsOsascriptThenOpen) {
  FakeRunner fake;
  // The first reply answers osascript and the second answers open.
  fake.replies = {exited(0, "focused\n"), exited(0, "")};
  const ITerm2Focuser focuser(fake.runner());
  EXPECT_TRUE(focuser.focus(kTarget).has_value());
  ASSERT_EQ(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[0].program, "/usr/bin/osascript");
  // The script goes as one -e argument, and the tty goes as the argument after it.
  EXPECT_EQ(fake.calls[0].args, (std::vector<std::string>{"-e", std::string(FOCUS_SCRIPT), "ttys003"}));
  EXPECT_EQ(fake.calls[1].program, "/usr/bin/open");
  EXPECT_EQ(fake.calls[1].args, (std::vector<std::string>{"-b", "com.googlecode.iterm2"}));
}

TEST(ITerm2Focuser, Outcomes) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    FocusResult expected;
    std::size_t calls;
  };
  // calls counts the commands run: one when osascript fails or answers anything but "focused", and
  // two when open follows. In "other error, trimmed", exit 1 wins over a "focused" stdout, and the
  // line feed, spaces and \r\n around the error are removed. "open fails after focused" still
  // succeeds because only a start failure of open counts.
  const Case cases[] = {
      {"osascript cannot start", {start_failure(std::errc::no_such_file_or_directory)},
       std::unexpected(FocusError::NoAnswer{"No such file or directory"}), 1},
      {"automation not allowed",
       {exited(1, "", "14:20: execution error: Not authorised to send Apple events to iTerm2. (-1743)\n")},
       std::unexpected(FocusError::AutomationDenied{}), 1},
      {"other error, trimmed",
       {exited(1, "focused", "\n  0:3: syntax error: Expected end of line. (-2741)\r\n")},
       std::unexpected(FocusError::NoAnswer{"0:3: syntax error: Expected end of line. (-2741)"}), 1},
      {"killed without error text", {[] { process::Output o; o.status.signal = 9; return Reply(o); }()},
       std::unexpected(FocusError::NoAnswer{""}), 1},
      {"invalid UTF-8 in the error", {exited(2, "", "bad \xff")},
       std::unexpected(FocusError::NoAnswer{"bad \xEF\xBF\xBD"}), 1},
      {"focused with whitespace around it", {exited(0, " \tfocused\r\n"), exited(0, "")}, FocusResult{}, 2},
      {"open fails after focused", {exited(0, "focused\n"), exited(1, "", "LSOpenURLs failed")}, FocusResult{}, 2},
      {"open cannot start after focused",
       {exited(0, "focused\n"), start_failure(std::errc::permission_denied)},
       std::unexpected(FocusError::NoAnswer{"Permission denied"}), 2},
      {"not running", {exited(0, "not running\n")}, std::unexpected(FocusError::SessionNotShown{}), 1},
      {"not found", {exited(0, "not found\n")}, std::unexpected(FocusError::SessionNotShown{}), 1},
      {"something else", {exited(0, "focused twice\n")}, std::unexpected(FocusError::SessionNotShown{}), 1},
  };
  for (const auto& c : cases) {
    FakeRunner fake;
    // Each case gets a fresh runner, so replies and calls never carry over.
    fake.replies.assign(c.replies.begin(), c.replies.end());
    const ITerm2Focuser focuser(fake.runner());
    EXPECT_EQ(focuser.focus(kTarget), c.expected) << c.name;
    EXPECT_EQ(fake.calls.size(), c.calls) << c.name;
  }
}

// A focuser that applies or not and answers a fixed result, counting its calls.
class ScriptedFocuser final : public Focuser {
 public:
  // calls is held by reference and must outlive the focuser.
  ScriptedFocuser(bool applies, FocusResult result, int& calls)
      : applies_(applies), result_(std::move(result)), calls_(calls) {}
  bool can_focus(const FocusTarget&) const override { return applies_; }
  FocusResult focus(const FocusTarget&) const override {
    ++calls_;
    return result_;
  }

 private:
  bool applies_;
  FocusResult result_;
  int& calls_;
};

TEST(FocusTarget, EmptyListOrNoneApplying) {
  const FocuserList none;
  EXPECT_EQ(focus_target(none, kTarget),
            std::unexpected(FocusError::NoFocuser{"/Applications/iTerm.app"}));
  // With no focuser and no bundle, the result is NoApplication instead of NoFocuser.
  EXPECT_EQ(focus_target(none, {std::nullopt, "ttys1"}), std::unexpected(FocusError::NoApplication{}));

  // The real list with a target without a tty: nothing is run.
  EXPECT_EQ(focus_target(default_focusers(), {std::filesystem::path("/Applications/Other.app"), std::nullopt}),
            std::unexpected(FocusError::NoFocuser{"/Applications/Other.app"}));
  // An empty target has no tty, so ITerm2Focuser does not apply and nothing runs.
  EXPECT_EQ(focus_target(default_focusers(), {}), std::unexpected(FocusError::NoApplication{}));

  // A path that is not UTF-8 is shown with U+FFFD.
  EXPECT_EQ(focus_target(none, {std::filesystem::path("/A\xff.app"), std::nullopt}),
            std::unexpected(FocusError::NoFocuser{"/A\xEF\xBF\xBD.app"}));
}

TEST(FocusTarget, OnlySessionNotShownMovesOn) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, FocusResult>> focusers;
    FocusResult expected;
    std::vector<int> calls;
  };
  const FocusResult not_shown = std::unexpected(FocusError::SessionNotShown{});
  const FocusResult no_answer = std::unexpected(FocusError::NoAnswer{"x"});
  // calls shows which focusers ran. In "not shown tries the next", the first ran and said
  // SessionNotShown, the second did not apply and was not called, and the third succeeded, giving
  // {1, 0, 1}. In "other error stops", the second focuser is never reached.
  const Case cases[] = {
      {"first that applies succeeds", {{false, no_answer}, {true, {}}, {true, no_answer}}, FocusResult{}, {0, 1, 0}},
      {"other error stops", {{true, no_answer}, {true, {}}}, no_answer, {1, 0}},
      {"not shown tries the next", {{true, not_shown}, {false, no_answer}, {true, {}}}, FocusResult{}, {1, 0, 1}},
      {"all not shown", {{true, not_shown}, {true, not_shown}}, not_shown, {1, 1}},
  };
  for (const auto& c : cases) {
    // Counters line up by index with the focusers, and each focuser holds a reference to its own
    // counter.
    std::vector<int> calls(c.focusers.size(), 0);
    FocuserList list;
    for (std::size_t i = 0; i < c.focusers.size(); ++i) {
      list.push_back(std::make_unique<ScriptedFocuser>(c.focusers[i].first, c.focusers[i].second, calls[i]));
    }
    EXPECT_EQ(focus_target(list, kTarget), c.expected) << c.name;
    EXPECT_EQ(calls, c.calls) << c.name;
  }
}

// On this platform osascript does not exist: the real runner reports the start failure.
TEST(ITerm2Focuser, RealRunnerWithoutOsascript) {
  // Skipped where osascript exists, since the real runner would then launch it.
  if (std::filesystem::exists(kOsascriptProgram)) GTEST_SKIP() << "osascript is installed";
  EXPECT_EQ(focus_target(default_focusers(), kTarget),
            std::unexpected(FocusError::NoAnswer{"No such file or directory"}));
}

}  // namespace
}  // namespace terminal_focus
