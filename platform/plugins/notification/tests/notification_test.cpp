// Notifications against a recording notification server (python3-dbusmock's
// notification_daemon template) on a session bus of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "notification/notification.hpp"
#include "updater_test/feed.hpp"
#include "webview/testing.hpp"

namespace {

using updater_test::run;

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    // --fork returns once the daemon runs. The address and then the pid are printed on separate
    // lines and read in that order.
    auto bus = run("dbus-daemon --session --fork --print-address=1 --print-pid=1");
    ASSERT_EQ(bus.status, 0) << bus.output;
    std::stringstream lines(bus.output);
    std::string address, pid;
    std::getline(lines, address);
    std::getline(lines, pid);
    // Setting DBUS_SESSION_BUS_ADDRESS next makes libnotify in this process connect to the test's
    // own bus.
    bus_pid_ = std::stoi(pid);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  void TearDown() override {
    stop_server();
    // A bus_pid_ of 0 means SetUp failed before reading a pid, so no process is killed.
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
  }
  void start_server(const std::string& capabilities = "") {
    mock_pid_ = ::fork();
    // The child's stdout goes to /dev/null. execl returns only on failure. Empty capabilities keep
    // the template's defaults, otherwise they go in as JSON parameters. _exit(127) ends a child
    // whose exec failed.
    if (mock_pid_ == 0) {
      std::freopen("/dev/null", "w", stdout);
      if (capabilities.empty())
        ::execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--template", "notification_daemon",
                static_cast<char*>(nullptr));
      const std::string parameters = "{\"capabilities\": \"" + capabilities + "\"}";
      ::execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--template", "notification_daemon", "--parameters",
              parameters.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Polls until the name has an owner, up to 400 × 25 ms, which is 10 seconds.
    for (int i = 0; i < 400; ++i) {
      auto owner = run("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                       "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications");
      if (owner.output.find("true") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    FAIL() << "the notification server did not start";
  }
  void stop_server() {
    if (mock_pid_ > 0) {
      ::kill(mock_pid_, SIGTERM);
      ::waitpid(mock_pid_, nullptr, 0);
    }
    // Reset to 0 so that TearDown's call after an explicit stop does nothing.
    mock_pid_ = 0;
  }
  // The mock answers with the arguments of each recorded Notify call. gdbus prints strings
  // single-quoted, which is why the tests search for quoted text.
  static std::string recorded() {
    return run("gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications "
               "--method org.freedesktop.DBus.Mock.GetMethodCalls Notify")
        .output;
  }
  // Each call builds a new app. Emplacing destroys the previous one. Without the plug-in, Builder
  // reports it as unregistered.
  void build(bool with_plugin = true) {
    webview::Context ctx;
    ctx.package.name = "BladeCage";
    ctx.config.product_name = "BladeCage";
    ctx.config.identifier = "dev.test.notify";
    webview::Builder builder = webview::testing::builder();
    if (with_plugin) builder.plugin(notification::make_plugin());
    auto built = builder.build(std::move(ctx));
    ASSERT_TRUE(built.has_value());
    app_.emplace(std::move(*built));
  }

  pid_t bus_pid_ = 0, mock_pid_ = 0;
  std::optional<webview::App> app_;
};

TEST_F(Notifications, TheServerReceivesTitleAndBody) {
  start_server();
  build();
  auto shown = notification::Builder(app_->handle())
                   .title("A new version of BladeCage is ready")
                   .body("Version 2.0.0 has been waiting a week. Quit BladeCage, or install it from the Tray.")
                   .show();
  ASSERT_TRUE(shown.has_value()) << shown.error().message;
  const std::string calls = recorded();
  // The application name comes from product_name through notify_init.
  EXPECT_NE(calls.find("'BladeCage'"), std::string::npos) << calls;
  EXPECT_NE(calls.find("'A new version of BladeCage is ready'"), std::string::npos) << calls;
  EXPECT_NE(calls.find("'Version 2.0.0 has been waiting a week. Quit BladeCage, or install it from the Tray.'"),
            std::string::npos)
      << calls;
}

// The default capabilities must include body-markup, since the body arrives escaped.
TEST_F(Notifications, MarkupIsEscapedForServersThatReadIt) {
  start_server();
  build();
  ASSERT_TRUE(notification::Builder(app_->handle()).title("t").body("a <b> & c").show().has_value());
  EXPECT_NE(recorded().find("'a &lt;b&gt; &amp; c'"), std::string::npos) << recorded();
}

TEST_F(Notifications, PlainTextServersGetTheBodyAsItIs) {
  // A server that lists only "body" does not read markup, so the text is sent unchanged.
  start_server("body");
  build();
  ASSERT_TRUE(notification::Builder(app_->handle()).title("t").body("a <b> & c").show().has_value());
  EXPECT_NE(recorded().find("'a <b> & c'"), std::string::npos) << recorded();
}

TEST_F(Notifications, FailuresAreReported) {
  // No start_server here, so nothing owns the notification name and show fails at the server.
  build();
  // No notification server on the bus.
  EXPECT_FALSE(notification::Builder(app_->handle()).title("t").body("b").show().has_value());
  build(/*with_plugin=*/false);
  auto unregistered = notification::Builder(app_->handle()).title("t").show();
  ASSERT_FALSE(unregistered.has_value());
  EXPECT_NE(unregistered.error().message.find("not registered"), std::string::npos);
}

}  // namespace
