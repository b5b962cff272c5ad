#include <gtest/gtest.h>

#include "terminal_focus/focus_session.hpp"
#include "test_support.hpp"
#include "test_support/test_app.hpp"
#include "webview/testing.hpp"

namespace terminal_focus {
namespace {

using test_support::Child;

// An application on the testing backend, with no windows.
struct App : test_support::TestApp {
  App() : TestApp(test_support::test_context({}, "dev.bladecage.focus-test")) {}
};

void store(const webview::AppHandle& handle, std::vector<std::pair<std::string, std::uint32_t>> sessions) {
  session_monitor::SessionsState state;
  {
    auto data = state.data.lock();
    for (auto& [identifier, pid] : sessions) {
      session_monitor::Session s;
      s.identifier = identifier;
      s.workingDirectory = "/w";
      s.pid = pid;
      data->sessions.push_back(std::move(s));
    }
    data->version = 1;
  }
  ASSERT_TRUE(handle.manage(std::move(state)));
}

// ps must not run before the session is found: with a ps that cannot start, an
// unknown session still answers UnknownSession and a known one NoApplication.
TEST(FocusSession, UnknownSessionBeforePs) {
  App app;
  const auto handle = *app.handle;
  const FocusOptions no_ps{"/nonexistent/ps", default_focusers};
  EXPECT_EQ(focus_session(handle, "a", no_ps), std::unexpected(FocusError::UnknownSession{}));
  EXPECT_EQ(focus_session(handle, "a").error().display_text(), "no open session has this key");

  store(handle, {{"a", 1}});
  EXPECT_EQ(focus_session(handle, "b", no_ps), std::unexpected(FocusError::UnknownSession{}));
  EXPECT_EQ(focus_session(handle, "a", no_ps), std::unexpected(FocusError::NoApplication{}));

  handle.state<session_monitor::SessionsState>()->data.poison();
  EXPECT_EQ(focus_session(handle, "a", no_ps), std::unexpected(FocusError::UnknownSession{}));
}

TEST(FocusSession, LiveAndGoneProcesses) {
  App app;
  const auto handle = *app.handle;
  Child sleeper("/bin/sleep", {"/bin/sleep", "60"}, Child::Group::NewSession);
  // 4294967295 is above every pid the kernel hands out.
  store(handle, {{"gone", 4294967295u}, {"live", sleeper.pid()}});

  EXPECT_EQ(focus_session(handle, "gone").error().display_text(),
            "the session runs in no application found");

  // The sleep runs under this test program and its ancestors, none of them a bundle.
  const FocusOptions none{std::string(kPsProgram), [] { return FocuserList{}; }};
  EXPECT_EQ(focus_session(handle, "live", none), std::unexpected(FocusError::NoApplication{}));
  // With the real focusers: the sleep has no terminal (ps prints "?" here), so no focuser
  // applies and, without a bundle, the answer is the no-application text.
  EXPECT_EQ(focus_session(handle, "live").error().display_text(), "the session runs in no application found");
}

}  // namespace
}  // namespace terminal_focus
