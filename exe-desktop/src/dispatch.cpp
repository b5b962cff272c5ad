/*
 * Routes the pages' invoke calls by command name and reads their JSON arguments. handle_invoke
 * finds the name in kCommands and either runs the body on the calling thread or moves the request
 * into a pool task when the row is marked as one. Each body reads its arguments through the args
 * helpers, calls into the session, indicator, tray or updater code, and ends by resolving or
 * rejecting the request. Argument failures read "invalid args `key` for command `name`: reason".
 */
#include "exe_desktop/dispatch.hpp"

#include <array>
#include <charconv>

#include "app_updater/commands.hpp"
#include "app_indicator/hover.hpp"
#include "fill.hpp"
#include "runtime/pool.hpp"
#include "session_monitor/session.hpp"
#include "session_monitor/watcher.hpp"
#include "exe_desktop/tray.hpp"
#include "terminal_focus/focus_session.hpp"

namespace exe_desktop {
namespace args {
namespace {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fill("invalid args `{}` for command `{}`: {}", {key, command, reason});
}

std::string invalid_type(const webview::Json& found, std::string_view expected) {
  return fill("invalid type: {}, expected {}", {describe_unexpected(found), expected});
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return fill("command {} expected a value for key {} but the IPC call used a bytes payload",
              {command, key});
}

// The value under key: nullptr when the payload is not an object or lacks the key.
// A bytes payload is reported through `bytes`.
const webview::Json* lookup(const webview::Payload& payload, std::string_view key, bool& bytes) {
  bytes = false;
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload)) {
    bytes = true;
    return nullptr;
  }
  const auto& json = std::get<webview::Json>(payload);
  if (!json.is_object()) return nullptr;
  auto it = json.find(std::string(key));
  return it == json.end() ? nullptr : &*it;
}

std::string float_text(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, end);
  if (ec == std::errc() && text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

// Names a JSON value's kind for type errors, e.g. "integer `5`" or "boolean `true`"; a string is
// dumped again as JSON so it keeps its quotes and escapes, and unsigned integers get their own
// case so values above the int64 range print correctly.
std::string describe_unexpected(const webview::Json& value) {
  using T = webview::Json::value_t;
  switch (value.type()) {
    case T::null: return "null";
    case T::boolean: return fill("boolean `{}`", {value.get<bool>() ? "true" : "false"});
    case T::number_integer: return fill("integer `{}`", {std::to_string(value.get<std::int64_t>())});
    case T::number_unsigned: return fill("integer `{}`", {std::to_string(value.get<std::uint64_t>())});
    case T::number_float: return fill("floating point `{}`", {float_text(value.get<double>())});
    case T::string: return "string " + webview::Json(value.get<std::string>()).dump();
    case T::array: return "sequence";
    case T::object: return "map";
    case T::binary: return "byte array";
    case T::discarded: break;
  }
  return "unknown";
}

namespace {

// The value of an optional argument: nullptr for none (missing key, a payload that is not
// an object, JSON null), or the failure text of a bytes payload.
std::expected<const webview::Json*, std::string> optional_value(
    std::string_view command, const webview::Payload& payload, std::string_view key) {
  bool bytes = false;
  const webview::Json* value = lookup(payload, key, bytes);
  if (bytes) return std::unexpected(invalid_args(key, command, bytes_payload(command, key)));
  // JSON null counts as absent here, so {"session": null} reads the same as a missing key.
  return value == nullptr || value->is_null() ? nullptr : value;
}

// The value of a required argument (never nullptr), or the failure text.
std::expected<const webview::Json*, std::string> required_value(
    std::string_view command, const webview::Payload& payload, std::string_view key) {
  bool bytes = false;
  const webview::Json* value = lookup(payload, key, bytes);
  if (bytes) return std::unexpected(invalid_args(key, command, bytes_payload(command, key)));
  // A JSON null is returned as a value, not treated as missing, so the caller's type check reports
  // it, e.g. "invalid type: null, expected a boolean".
  if (value == nullptr)
    return std::unexpected(
        invalid_args(key, command, fill("command {} missing required key {}", {command, key})));
  return value;
}

}  // namespace

// A key that is present but not a string fails: {"session": 5} for point_blade gives "invalid args
// `session` for command `point_blade`: invalid type: integer `5`, expected a string".
std::expected<std::optional<std::string>, std::string> optional_text(
    std::string_view command, const webview::Payload& payload, std::string_view key) {
  auto value = optional_value(command, payload, key);
  if (!value) return std::unexpected(value.error());
  if (*value == nullptr) return std::optional<std::string>{};
  if ((*value)->is_string()) return std::optional<std::string>{(*value)->get<std::string>()};
  return std::unexpected(invalid_args(key, command, invalid_type(**value, "a string")));
}

std::expected<std::optional<double>, std::string> optional_number(
    std::string_view command, const webview::Payload& payload, std::string_view key) {
  auto value = optional_value(command, payload, key);
  if (!value) return std::unexpected(value.error());
  if (*value == nullptr) return std::optional<double>{};
  // Integers pass as well and become doubles, so {"lightMiddle": 2} reads as 2.0.
  if ((*value)->is_number()) return std::optional<double>{(*value)->get<double>()};
  return std::unexpected(invalid_args(key, command, invalid_type(**value, "f64")));
}

std::expected<bool, std::string> required_bool(
    std::string_view command, const webview::Payload& payload, std::string_view key) {
  auto value = required_value(command, payload, key);
  if (!value) return std::unexpected(value.error());
  if ((*value)->is_boolean()) return (*value)->get<bool>();
  return std::unexpected(invalid_args(key, command, invalid_type(**value, "a boolean")));
}

std::expected<std::string, std::string> required_text(
    std::string_view command, const webview::Payload& payload, std::string_view key) {
  auto value = required_value(command, payload, key);
  if (!value) return std::unexpected(value.error());
  if ((*value)->is_string()) return (*value)->get<std::string>();
  return std::unexpected(invalid_args(key, command, invalid_type(**value, "a string")));
}

// Only validates, returning nothing: the agent may be the bare variant name or a one-key object
// mapping that name to null. {name: {}} fails with "expected unit variant", and an object with two
// keys fails on its size before any name is read.
std::expected<void, std::string> required_agent(
    std::string_view command, const webview::Payload& payload, std::string_view key) {
  auto required = required_value(command, payload, key);
  if (!required) return std::unexpected(required.error());
  const webview::Json* value = *required;
  const std::string variant(session_monitor::kClaudeCodeWire);
  auto unknown = [&](const std::string& name) {
    return std::unexpected(invalid_args(
        key, command, fill("unknown variant `{}`, expected `{}`", {name, variant})));
  };
  if (value->is_string()) {
    if (value->get<std::string>() == variant) return {};
    return unknown(value->get<std::string>());
  }
  if (value->is_object()) {
    if (value->size() != 1)
      return std::unexpected(
          invalid_args(key, command, "invalid value: map, expected map with a single key"));
    const auto entry = value->begin();
    const std::string& name = entry.key();
    const webview::Json& inner = entry.value();
    if (name != variant) return unknown(name);
    if (!inner.is_null())
      return std::unexpected(invalid_args(key, command, invalid_type(inner, "unit variant")));
    return {};
  }
  return std::unexpected(invalid_args(key, command, invalid_type(*value, "enum AgentKind")));
}

}  // namespace args

namespace {

using Body = void (*)(const webview::AppHandle&, webview::InvokeRequest&);

void answer_null(webview::InvokeRequest& request) { request.resolver.resolve("null"); }

// read_sessions: at once.
void read_sessions_body(const webview::AppHandle& app, webview::InvokeRequest& request) {
  request.resolver.resolve(session_monitor::to_json(session_monitor::read_sessions(app)));
}

// focus_session: a task; its arguments are read inside it.
void focus_session_task(const webview::AppHandle& app, webview::InvokeRequest& request) {
  // Runs on a pool thread; the agent is checked before the identifier, so a request that is wrong
  // in both reports the agent.
  constexpr std::string_view kCommand = "focus_session";
  if (auto agent = args::required_agent(kCommand, request.payload, "agent"); !agent) {
    request.resolver.reject(agent.error());
    return;
  }
  auto identifier = args::required_text(kCommand, request.payload, "identifier");
  if (!identifier) {
    request.resolver.reject(identifier.error());
    return;
  }
  auto focused = terminal_focus::focus_session(app, *identifier);
  if (!focused) {
    request.resolver.reject(focused.error().display_text());
    return;
  }
  answer_null(request);
}

// The update commands take no arguments; a failure answers the body's error text.
void answer(webview::InvokeRequest& request, const app_updater::CommandResult& result) {
  if (result) answer_null(request);
  else request.resolver.reject(result.error());
}

// The check runs on a thread of its own and answers from there once it has ended, so the
// worker is free again as soon as the window has come forward.
void update_check_task(const webview::AppHandle& app, webview::InvokeRequest& request) {
  // The pool task's own copy of the request is dropped when this body returns, so the request is
  // moved again into a pointer that the callback keeps until it answers.
  auto owned = std::make_shared<webview::InvokeRequest>(std::move(request));
  app_updater::update_check(app, [owned](const app_updater::CommandResult& result) { answer(*owned, result); });
}

// On success the application restarts before any answer.
void update_install_task(const webview::AppHandle& app, webview::InvokeRequest& request) {
  if (auto installed = app_updater::update_install(app); !installed) request.resolver.reject(installed.error());
}

void update_skip_body(const webview::AppHandle& app, webview::InvokeRequest& request) {
  answer(request, app_updater::update_skip(app));
}

void update_put_off_body(const webview::AppHandle& app, webview::InvokeRequest& request) {
  // update_put_off gives back no result here, so the answer is always null.
  app_updater::update_put_off(app);
  answer_null(request);
}

void update_offer_read_body(const webview::AppHandle& app, webview::InvokeRequest& request) {
  request.resolver.resolve(app_updater::update_offer_read(app));
}

void update_window_open_body(const webview::AppHandle& app, webview::InvokeRequest& request) {
  answer(request, app_updater::update_window_open(app));
}

// open_cage_window and quit_application: at once, from the tray page only.
void open_cage_window_body(const webview::AppHandle& app, webview::InvokeRequest& request) {
  // The calling page's window label is what open_cage_window checks; the message of its error
  // becomes the rejection text.
  if (auto opened = open_cage_window(app, request.window_label); !opened)
    return request.resolver.reject(opened.error().message);
  answer_null(request);
}

void quit_application_body(const webview::AppHandle& app, webview::InvokeRequest& request) {
  if (auto quit = quit_application(app, request.window_label); !quit)
    return request.resolver.reject(quit.error().message);
  answer_null(request);
}

// point_blade: at once; both arguments or neither make a pointed blade.
void point_blade_body(const webview::AppHandle& app, webview::InvokeRequest& request) {
  constexpr std::string_view kCommand = "point_blade";
  auto session = args::optional_text(kCommand, request.payload, "session");
  if (!session) {
    request.resolver.reject(session.error());
    return;
  }
  auto light_middle = args::optional_number(kCommand, request.payload, "lightMiddle");
  if (!light_middle) {
    request.resolver.reject(light_middle.error());
    return;
  }
  // Both optionals are passed on as read, so an absent session or lightMiddle reaches point_blade
  // as an empty optional.
  app_indicator::point_blade(app, std::move(*session), *light_middle);
  answer_null(request);
}

// point_blade_details: at once.
void point_blade_details_body(const webview::AppHandle& app, webview::InvokeRequest& request) {
  auto over = args::required_bool("point_blade_details", request.payload, "over");
  if (!over) {
    request.resolver.reject(over.error());
    return;
  }
  app_indicator::point_blade_details(app, *over);
  answer_null(request);
}

// task marks a command whose body runs on the pool rather than on the thread that delivered the
// request.
struct Row {
  std::string_view name;
  bool task;
  Body body;
};

// The twelve commands handle_invoke knows; each name must appear once, because the scan stops at
// the first match.
constexpr Row kCommands[] = {
    {"read_sessions", false, read_sessions_body},
    {"focus_session", true, focus_session_task},
    {"point_blade", false, point_blade_body},
    {"point_blade_details", false, point_blade_details_body},
    {"open_cage_window", false, open_cage_window_body},
    {"quit_application", false, quit_application_body},
    {"update_check", true, update_check_task},
    {"update_install", true, update_install_task},
    {"update_skip", false, update_skip_body},
    {"update_put_off", false, update_put_off_body},
    {"update_offer_read", false, update_offer_read_body},
    {"update_window_open", false, update_window_open_body},
};

}  // namespace

// Returns false without touching the request when the name is not in the table; a task's request
// is moved out, so after a true return the caller holds a moved-from request.
bool handle_invoke(const webview::AppHandle& app, webview::InvokeRequest& request) {
  for (const Row& row : kCommands) {
    if (request.command != row.name) continue;
    if (!row.task) {
      row.body(app, request);
      return true;
    }
    // The shared pointer lets the copied closure own the request until the body, which answers it,
    // has run.
    auto owned = std::make_shared<webview::InvokeRequest>(std::move(request));
    runtime::spawn([app, owned, body = row.body] { body(app, *owned); });
    return true;
  }
  return false;
}

}  // namespace exe_desktop
