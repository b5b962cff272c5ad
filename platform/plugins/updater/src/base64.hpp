#pragma once
// Standard base64 (RFC 4648 alphabet with padding), strict on decode.
#include <optional>
#include <string>
#include <string_view>

namespace updater::detail {

std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view data);

}  // namespace updater::detail
