/*
 * Implements the notification plug-in over libnotify. initialize calls notify_init once, named
 * after the product or the package. Builder records at construction whether the app holds this
 * plug-in, then collects a title and an optional body. show checks registration and
 * initialisation, escapes the body when the server advertises body-markup, creates and shows the
 * notification, and turns a GError into Error. One mutex serialises the libnotify calls of
 * initialize and show.
 */
#include "notification/notification.hpp"

#include <libnotify/notify.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace notification {
namespace {

std::mutex g_mutex;  // libnotify's own state is not guarded

// Asks the server on each call. The list holds owned strings and is freed with g_free. A null
// list, from an empty reply, leaves the answer false.
bool server_takes_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* c = caps; c != nullptr; c = c->next)
    if (c->data != nullptr && std::string_view(static_cast<const char*>(c->data)) == "body-markup") markup = true;
  g_list_free_full(caps, g_free);
  return markup;
}

}  // namespace

webview::Result<void> NotificationPlugin::initialize(const webview::AppHandle& app, const webview::Json& /*config*/) {
  std::lock_guard lock(g_mutex);
  if (!notify_is_initted()) {
    // product_name is preferred, and an empty one falls back to the package name.
    const std::string& name = app.config().product_name.empty() ? app.package_info().name : app.config().product_name;
    // Without a session bus this still succeeds; showing then fails, which is reported.
    notify_init(name.c_str());
  }
  return {};
}

std::unique_ptr<webview::Plugin> make_plugin() { return std::make_unique<NotificationPlugin>(); }

Builder::Builder(const webview::AppHandle& app)
    : registered_(dynamic_cast<NotificationPlugin*>(app.plugin("notification")) != nullptr) {}

Builder& Builder::title(std::string title) {
  title_ = std::move(title);
  return *this;
}

Builder& Builder::body(std::string body) {
  body_ = std::move(body);
  return *this;
}

std::expected<void, Error> Builder::show() const {
  if (!registered_) return std::unexpected(Error{"the notification plug-in is not registered"});
  std::lock_guard lock(g_mutex);
  if (!notify_is_initted()) return std::unexpected(Error{"the notification library is not initialised"});
  // A server that reads markup would take "<" or "&" in the body as markup.
  std::string body = body_.value_or("");
  // The server is queried only when a body was set. Without one, a null body is passed below.
  if (body_ && server_takes_markup()) {
    // -1 tells glib the text is NUL-terminated. The escaped copy is owned here and freed after
    // copying.
    gchar* escaped = g_markup_escape_text(body.c_str(), -1);
    body = escaped;
    g_free(escaped);
  }
  // g_object_unref drops the notification's reference on every return path, failure included.
  std::unique_ptr<NotifyNotification, void (*)(gpointer)> note(
      notify_notification_new(title_.c_str(), body_ ? body.c_str() : nullptr, nullptr), g_object_unref);
  GError* error = nullptr;
  if (!notify_notification_show(note.get(), &error)) {
    // The message is copied before the error is freed.
    std::string message = error != nullptr ? error->message : "the notification could not be shown";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(Error{message});
  }
  return {};
}

}  // namespace notification
