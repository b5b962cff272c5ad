#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "terminal_focus/focus_session.hpp"
#include "test_support.hpp"

namespace terminal_focus {
namespace {

using test_support::Child;
using test_support::TempDir;

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A stand-in for ps that prints `output` and records its arguments.
struct FakePs {
  TempDir dir;
  std::string program;
  explicit FakePs(const std::string& output, const std::string& tail = "") {
    dir.write("output", output);
    program = dir.write("ps",
                        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir.path() / "args").string() +
                            "'\ncat '" + (dir.path() / "output").string() + "'\n" + tail,
                        true)
                  .string();
  }
  [[nodiscard]] std::string args() const { return read_all(dir.path() / "args"); }
};

session_monitor::Session session(std::string identifier, std::uint32_t pid) {
  session_monitor::Session s;
  s.identifier = std::move(identifier);
  s.workingDirectory = "/w";
  s.pid = pid;
  return s;
}

TEST(SessionPid, FirstExactMatchUnlessMissingOrPoisoned) {
  EXPECT_EQ(session_pid(nullptr, "a"), std::nullopt);

  session_monitor::SessionsState state;
  {
    auto data = state.data.lock();
    data->sessions = {session("a", 1), session("b", 2), session("b", 3)};
  }
  EXPECT_EQ(session_pid(&state, "b"), 2u);
  EXPECT_EQ(session_pid(&state, "a"), 1u);
  EXPECT_EQ(session_pid(&state, "A"), std::nullopt);
  EXPECT_EQ(session_pid(&state, "a "), std::nullopt);
  EXPECT_EQ(session_pid(&state, ""), std::nullopt);
  state.data.poison();
  EXPECT_EQ(session_pid(&state, "a"), std::nullopt);
}

// The chain of 100: 100 (ttys009) -> 50 -> 20 -> 10 (the bundle, in the third ancestor).
const char* const kTree =
    "  100    50 ttys009  claude\n"
    "   50    20 ttys009  -zsh\n"
    "   20    10 ttys001  /usr/bin/login\n"
    "   10     1 ??       /Applications/My Term.app/Contents/MacOS/my-term\n"
    "    1     0 ??       /sbin/launchd\n"
    "  200     1 ??       /Applications/Other.app/Contents/MacOS/other\n"
    "  201   200 ??       helper\n"
    "  300     1 ??       daemon\n"
    "  400     1 ttys002  tool";

TEST(FocusProcess, HandsTheTargetFromTheChainToTheFocusers) {
  struct Case {
    std::uint32_t pid;
    std::optional<std::string> app;
    std::optional<std::string> tty;
  };
  const Case cases[] = {
      {100, "/Applications/My Term.app", "ttys009"},  // tty of its own, bundle of an ancestor
      {201, "/Applications/Other.app", std::nullopt},
      {400, std::nullopt, "ttys002"},  // a terminal without a bundle still goes to the focusers
  };
  FakePs ps(kTree, "echo 'ps: noise' >&2\nexit 1\n");  // ps's status and errors are not read
  for (const auto& c : cases) {
    std::vector<FocusTarget> seen;
    FocusOptions options{ps.program, [&] {
                           FocuserList list;
                           list.push_back(std::make_unique<test::RecordingFocuser>(seen, FocusResult{}));
                           return list;
                         }};
    EXPECT_TRUE(focus_process(c.pid, options).has_value()) << c.pid;
    ASSERT_EQ(seen.size(), 1u) << c.pid;
    EXPECT_EQ(seen[0].app.transform([](const auto& p) { return p.string(); }), c.app) << c.pid;
    EXPECT_EQ(seen[0].tty, c.tty) << c.pid;
  }
  EXPECT_EQ(ps.args(), "-A\n-o\npid=,ppid=,tty=,comm=\n");
}

TEST(FocusProcess, FailuresWithTheRealFocusers) {
  FakePs ps(kTree);
  const FocusOptions options{ps.program, default_focusers};
  // No terminal: no focuser applies, so nothing is run.
  EXPECT_EQ(focus_process(201, options),
            std::unexpected(FocusError::NoFocuser{"/Applications/Other.app"}));
  EXPECT_EQ(focus_process(300, options), std::unexpected(FocusError::NoApplication{}));
  // Not in the list.
  EXPECT_EQ(focus_process(999, options), std::unexpected(FocusError::NoApplication{}));

  FakePs empty("");
  EXPECT_EQ(focus_process(100, {empty.program, default_focusers}),
            std::unexpected(FocusError::NoApplication{}));
  const std::string missing = (ps.dir.path() / "no-such-ps").string();
  EXPECT_EQ(focus_process(100, {missing, default_focusers}),
            std::unexpected(FocusError::NoApplication{}));
}

TEST(FocusProcess, NoFocuserListIsMadeWhenThePidIsMissing) {
  FakePs ps(kTree);
  int made = 0;
  const FocusOptions options{ps.program, [&] {
                               ++made;
                               return FocuserList{};
                             }};
  EXPECT_EQ(focus_process(999, options), std::unexpected(FocusError::NoApplication{}));
  EXPECT_EQ(made, 0);
  EXPECT_EQ(focus_process(100, options),
            std::unexpected(FocusError::NoFocuser{"/Applications/My Term.app"}));
  EXPECT_EQ(made, 1);
}

// The real ps with a real process tree: a shell whose program file is named like a
// bundle runs a sleep; the sleep's chain passes through the shell.
TEST(FocusProcess, RealProcessTree) {
  TempDir dir;
  const auto shell = dir.path() / "Term Shell.app";
  std::filesystem::copy_file("/bin/sh", shell);
  Child parent(shell, {shell.string(), "-c", "sleep 60 & wait"}, Child::Group::NewSession);

  const auto sleep_pid = test::wait_in_ps([&](const ProcessList& list) -> std::optional<std::uint32_t> {
    auto found = test::child_named(list, parent.pid(), "sleep");
    if (found) {
      EXPECT_EQ(list.at(parent.pid()).ppid, static_cast<std::uint32_t>(::getpid()));
      EXPECT_EQ(list.at(parent.pid()).comm, "Term Shell.app");
    }
    return found;
  });
  ASSERT_TRUE(sleep_pid.has_value());

  const FocusOptions none{std::string(kPsProgram), [] { return FocuserList{}; }};
  EXPECT_EQ(focus_process(*sleep_pid, none), std::unexpected(FocusError::NoFocuser{"Term Shell.app"}));

  // The shell runs in a session of its own, without a terminal: ps prints "?" for it here,
  // so no focuser applies and the answer names the bundle.
  EXPECT_EQ(focus_process(*sleep_pid), std::unexpected(FocusError::NoFocuser{"Term Shell.app"}));
}

}  // namespace
}  // namespace terminal_focus
