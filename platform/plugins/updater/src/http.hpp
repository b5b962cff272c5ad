#pragma once
// One HTTPS GET over libcurl, body collected in memory. Only https is allowed, also for
// every redirect that is followed.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace updater::detail {

struct HttpRequest {
  std::string url;
  std::string accept;
  std::optional<std::string> trust_roots;  // PEM file in place of the system's roots
  std::uint64_t max_body = 0;              // 0: no limit
};

struct HttpResponse {
  long status = 0;
  std::string reason;  // the reason phrase of the last status line
  std::vector<std::uint8_t> body;
};

// The answer, or the HTTP client's message.
std::expected<HttpResponse, std::string> http_get(const HttpRequest& request);

// "bladecage-updater/<version>"
void set_user_agent_version(const std::string& version);

}  // namespace updater::detail
