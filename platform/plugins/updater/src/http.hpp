#pragma once
// One HTTPS GET over libcurl, body collected in memory. Only https is allowed, also for
// every redirect that is followed.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater::detail {

struct HttpRequest {
  std::string url;
  std::string accept;
  std::optional<std::string> trust_roots;  // PEM file in place of the system's roots
  std::uint64_t max_body = 0;              // 0: no limit
  // The whole transfer, connection included, must end within `timeout` (0: no limit); the
  // connection must be up within `connect_timeout`.
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connect_timeout{30'000};
  // The transfer fails when fewer than `min_speed` bytes a second arrive, on average, over
  // `min_speed_window` (either 0: no floor).
  std::uint64_t min_speed = 0;
  std::chrono::seconds min_speed_window{0};
};

struct HttpResponse {
  long status = 0;
  // The reason phrase of the last status line, or the standard phrase of the status when
  // the server sent none (HTTP/2 has no reason phrase at all).
  std::string reason;
  std::vector<std::uint8_t> body;
};

// The answer, or the HTTP client's message.
std::expected<HttpResponse, std::string> http_get(const HttpRequest& request);

// The phrase that the HTTP status registry gives the code ("Not Found" for 404), or ""
// for a code it does not name.
std::string_view standard_reason_phrase(long status);

// "bladecage-updater/<version>"
void set_user_agent_version(const std::string& version);

}  // namespace updater::detail
