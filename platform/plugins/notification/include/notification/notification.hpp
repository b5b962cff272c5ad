#pragma once
// Desktop notifications: a plug-in of the framework over libnotify (the freedesktop
// notification service on the session bus). Any thread may show a notification; showing
// blocks until the notification server has answered.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "webview/webview.hpp"

namespace notification {

struct Error {
  std::string message;
};

class NotificationPlugin : public webview::Plugin {
 public:
  [[nodiscard]] std::string name() const override { return "notification"; }
  // Registers the application's name with the notification library.
  webview::Result<void> initialize(const webview::AppHandle& app, const webview::Json& config) override;
};

std::unique_ptr<webview::Plugin> make_plugin();

// One notification: title, body, show. Everything else keeps the server's defaults.
class Builder {
 public:
  explicit Builder(const webview::AppHandle& app);
  Builder& title(std::string title);
  Builder& body(std::string body);
  // Fails when the plug-in is not registered, no session bus or no notification server
  // answers, or the server refuses.
  std::expected<void, Error> show() const;

 private:
  std::string app_name_;
  bool registered_ = false;
  std::string title_;
  std::optional<std::string> body_;
};

}  // namespace notification
