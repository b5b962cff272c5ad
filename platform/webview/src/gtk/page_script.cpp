/*
 * Builds the script that every page gets at document start, which installs a frozen
 * `window.__WEBVIEW__` object. It numbers each request and keeps its promise until the native side
 * answers through `__answer`, and it passes events to listener handlers through `__event`.
 * `page_script` copies the fixed body, puts the window's label in as a JSON string literal and
 * wraps everything in a strict-mode function. If the script is injected again, the early return
 * leaves the existing object in place.
 */
#include "gtk/page_script.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

namespace webview::gtk {
namespace {

// Requests go out as {"id":N,"cmd":...,"payload":...}; the native side answers with
// __answer(id, ok, value), delivers events with __event(listenerId, payload) and calls
// __beforeShow() before it shows the window.
constexpr std::string_view script_body = R"JS(
  if (window.__WEBVIEW__) return;
  var ipc = window.webkit.messageHandlers.ipc;
  var pending = new Map();
  var handlers = new Map();
  var next = 1;
  function call(cmd, payload, onOk) {
    return new Promise(function (resolve, reject) {
      var id = next++;
      var text;
      try {
        text = JSON.stringify({ id: id, cmd: String(cmd), payload: payload === undefined ? {} : payload });
      } catch (e) {
        reject(String(e));
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject, onOk: onOk });
      try {
        ipc.postMessage(text);
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }
  var api = {
    label: LABEL,
    invoke: function (cmd, args) {
      return call(cmd, args === undefined ? {} : args);
    },
    listen: function (event, target, handler) {
      var eventId;
      // The handler is in place before any event for the new listener can arrive.
      return call("plugin:event|listen", { event: event, target: target == null ? null : target },
        function (id) { eventId = id; handlers.set(id, handler); })
        .then(function () {
          return function unlisten() {
            handlers.delete(eventId);
            return call("plugin:event|unlisten", { event: event, eventId: eventId }).then(function () {});
          };
        });
    },
    __answer: function (id, ok, value) {
      var p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (ok) {
        if (p.onOk) p.onOk(value);
        p.resolve(value);
      } else {
        p.reject(value);
      }
    },
    // The native side calls this before it shows the page's hidden window: the listeners
    // bring what the page shows up to date at once, so that its first frame is current.
    // It settles once the page has drawn a frame while visible (animation frames wait for
    // that; the second one comes after the first frame was handed on).
    __beforeShow: function () {
      window.dispatchEvent(new Event("webview-before-show"));
      return new Promise(function (resolve) {
        requestAnimationFrame(function () { requestAnimationFrame(function () { resolve(); }); });
      });
    },
    __event: function (id, payload) {
      var handler = handlers.get(id);
      if (!handler) return;
      try {
        handler(payload);
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    }
  };
  Object.defineProperty(window, "__WEBVIEW__", { value: Object.freeze(api) });
)JS";

}  // namespace

std::string page_script(const std::string& label) {
  std::string body(script_body);
  // The label is JSON-encoded, so it cannot end the string literal early: the label a"b becomes
  // "a\"b". Invalid UTF-8 is replaced rather than throwing, and non-ASCII stays as it is.
  std::string quoted = nlohmann::json(label).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Only the first "LABEL" is replaced, and the body holds the upper-case word only once, at
  // `label: LABEL`.
  body.replace(body.find("LABEL"), 5, quoted);
  // The wrapping function makes the body's top-level `return` legal and keeps its variables out of
  // the page's globals.
  return "(function () {\n  \"use strict\";" + body + "})();\n";
}

}  // namespace webview::gtk
