#pragma once
// The one command handler of the pages' commands.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "webview/webview.hpp"

namespace exe_desktop {

// Answers the request (at once or from a task) and returns true for a command of the
// table; returns false without answering for any other name.
bool handle_invoke(const webview::AppHandle& app, webview::InvokeRequest& request);

// Argument decoding. Each failure is the complete failure text of the command.
namespace args {
using Text = std::expected<std::string, std::string>;

std::expected<std::optional<std::string>, std::string> optional_text(
    std::string_view command, const webview::Payload& payload, std::string_view key);
std::expected<std::optional<double>, std::string> optional_number(
    std::string_view command, const webview::Payload& payload, std::string_view key);
std::expected<bool, std::string> required_bool(
    std::string_view command, const webview::Payload& payload, std::string_view key);
std::expected<std::string, std::string> required_text(
    std::string_view command, const webview::Payload& payload, std::string_view key);
// The one-value agent kind: "claude-code", or {"claude-code": null}.
std::expected<void, std::string> required_agent(
    std::string_view command, const webview::Payload& payload, std::string_view key);

// What the JSON reader calls a value in its type errors, e.g. "string \"x\"", "integer `4`".
std::string describe_unexpected(const webview::Json& value);
}  // namespace args

}  // namespace exe_desktop
