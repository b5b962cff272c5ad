// A page's messages: the resolver that answers a request, the event commands, and the
// routing of a command to the plug-ins or the invoke handler.
#include <utility>

#include "core.hpp"

namespace webview {

// ---- resolver --------------------------------------------------------------------------

struct Resolver::Shared {
  // Set by the first `resolve` or `reject`. `exchange` lets exactly one of them through, even when
  // copies are used on different threads.
  std::atomic<bool> answered{false};
  Sink sink;
};

// The state sits on the heap and is shared, so every copy of a resolver (the one inside an
// `InvokeRequest` too) answers the request at most once.
Resolver::Resolver(Sink sink) : shared_(std::make_shared<Shared>()) { shared_->sink = std::move(sink); }

void Resolver::resolve(std::string json_text) {
  // When `shared_` is empty nothing happens. With no sink, the request still counts as answered.
  if (!shared_ || shared_->answered.exchange(true)) return;
  if (shared_->sink) shared_->sink(true, std::move(json_text));
}

void Resolver::reject(std::string error_text) {
  if (!shared_ || shared_->answered.exchange(true)) return;
  if (shared_->sink) shared_->sink(false, std::move(error_text));
}

bool Resolver::answered() const { return shared_ && shared_->answered.load(); }

namespace {

// Compact text. Invalid UTF-8 is replaced instead of throwing, so any parsed page value can be
// written out again.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Reads an event target: null (any), a label, or an object with a `label` member.
Result<std::optional<std::string>> read_target(const Json& payload, const char* key) {
  // A non-object payload, a missing key or null all mean any target.
  if (!payload.is_object() || !payload.contains(key) || payload[key].is_null()) return std::nullopt;
  const Json& t = payload[key];
  if (t.is_string()) return t.get<std::string>();
  if (t.is_object() && t.contains("label") && t["label"].is_string()) return t["label"].get<std::string>();
  // An object whose label is missing or null also means any target, for example {"target":{}}. A
  // number such as {"target":5} is an error.
  if (t.is_object() && (!t.contains("label") || t["label"].is_null())) return std::nullopt;
  return std::unexpected(Error{std::string("invalid `") + key + "`: expected null or a window label"});
}

Result<std::string> read_string(const Json& payload, const char* key) {
  if (!payload.is_object() || !payload.contains(key))
    return std::unexpected(Error{std::string("missing required key `") + key + "`"});
  if (!payload[key].is_string())
    return std::unexpected(Error{std::string("invalid `") + key + "`: expected a string"});
  return payload[key].get<std::string>();
}

void event_command(AppCore& core, const std::string& label, const std::string& command,
                   const Json& payload, Resolver& resolver) {
  // The command prefixes every error, for example "plugin:event|listen: missing required key
  // `event`".
  auto fail = [&](const Error& e) { resolver.reject(command + ": " + e.message); };
  if (command == "plugin:event|listen") {
    auto event = read_string(payload, "event");
    if (!event) return fail(event.error());
    auto target = read_target(payload, "target");
    if (!target) return fail(target.error());
    ListenerId id = add_page_listener(core, label, std::move(*event), std::move(*target));
    // The id goes back as JSON number text. The page script registers its handler under that id
    // before the promise resolves.
    return resolver.resolve(std::to_string(id));
  }
  if (command == "plugin:event|unlisten") {
    // Negative or non-integer ids are refused before they are converted to `ListenerId`, so -1
    // never wraps around.
    if (!payload.is_object() || !payload.contains("eventId") || !payload["eventId"].is_number_integer() ||
        payload["eventId"].get<std::int64_t>() < 0)
      return fail(Error{"missing or invalid `eventId`"});
    auto id = payload["eventId"].get<ListenerId>();
    {
      std::lock_guard lock(core.listeners_mutex);
      // Only this window's listener with that id is removed. An unknown id still resolves with
      // null.
      std::erase_if(core.page_listeners, [&](const PageListener& l) { return l.id == id && l.window_label == label; });
    }
    return resolver.resolve("null");
  }
  if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
    auto event = read_string(payload, "event");
    if (!event) return fail(event.error());
    // A missing payload is sent as null.
    std::string body = payload.is_object() && payload.contains("payload") ? dump(payload["payload"]) : "null";
    Result<void> sent;
    if (command == "plugin:event|emit") {
      sent = emit_event(core, std::nullopt, *event, body);
    } else {
      auto target = read_target(payload, "target");
      if (!target) return fail(target.error());
      // `emit_to` with no target broadcasts, just like `emit`.
      sent = *target ? emit_event(core, std::string_view(**target), *event, body)
                     : emit_event(core, std::nullopt, *event, body);
    }
    if (!sent) return fail(sent.error());
    return resolver.resolve("null");
  }
  // Any other `plugin:` command ends here, after it has passed the authority check.
  resolver.reject("the command " + command + " is not available in this application");
}

}  // namespace

void route_command(AppCore& core, const std::string& label, const std::string& command,
                   Payload payload, Resolver resolver) {
  if (command.starts_with("plugin:")) {
    // Every `plugin:` command is checked against the window's permissions before its payload is
    // looked at.
    if (!core.context.authority.allows(command, label)) {
      resolver.reject(command + " not allowed on window \"" + label + "\"");
      return;
    }
    static const Json empty = Json::object();
    const Json* json = std::get_if<Json>(&payload);
    // A payload that is not JSON is treated as an empty object, so the event commands report
    // missing keys.
    event_command(core, label, command, json ? *json : empty, resolver);
    return;
  }
  InvokeRequest request{command, std::move(payload), label, resolver};
  // When there is no handler, or it returns false, the request is refused. A handler that returns
  // true is expected to answer through its resolver copy, now or later.
  bool handled = core.invoke_handler && core.invoke_handler(core.handle(), request);
  if (!handled) resolver.reject("Command " + command + " not found");
}

void handle_page_message(AppCore& core, const std::string& label, std::string_view text) {
  // The reader itself keeps its own stack, but writing a value out again (an event's
  // payload) recurses once per level: a page could end the process with a deep enough
  // message. Containers below the limit are dropped while reading, and the request is
  // refused.
  bool too_deep = false;
  // Every object or array that starts at depth `kMaxPageMessageDepth` or deeper is discarded
  // together with its contents, and the flag is set.
  Json::parser_callback_t limit = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    if (event != Json::parse_event_t::object_start && event != Json::parse_event_t::array_start) return true;
    if (static_cast<std::size_t>(depth) < kMaxPageMessageDepth) return true;
    too_deep = true;
    return false;  // dropped with everything in it
  };
  // With exceptions off, malformed text gives a discarded value that is not an object, so the next
  // check ignores it.
  Json message = Json::parse(text, limit, false);
  // Without a usable id no answer can be addressed, so the message is dropped without a reply.
  if (!message.is_object() || !message.contains("id") || !message["id"].is_number_unsigned()) return;
  auto id = message["id"].get<std::uint64_t>();
  // A weak reference, so an answer that comes after the backend is gone is dropped.
  std::weak_ptr<Backend> backend = core.backend;
  Resolver resolver([backend, label, id](bool ok, std::string answer) {
    if (auto b = backend.lock()) b->deliver_answer(label, id, ok, answer);
  });
  // The refusal is sent only once the resolver exists, so the page's pending promise still
  // settles.
  if (too_deep) {
    resolver.reject("the request is nested deeper than " + std::to_string(kMaxPageMessageDepth) + " levels");
    return;
  }
  if (!message.contains("cmd") || !message["cmd"].is_string()) {
    resolver.reject("the request names no command");
    return;
  }
  // A missing payload becomes an empty object. The payload is moved out of the message, not
  // copied.
  Json payload = message.contains("payload") ? std::move(message["payload"]) : Json::object();
  route_command(core, label, message["cmd"].get<std::string>(), std::move(payload), std::move(resolver));
}

}  // namespace webview
