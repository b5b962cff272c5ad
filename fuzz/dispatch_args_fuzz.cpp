// The command dispatcher's argument decoding on any payload: a JSON value read from the
// input, or (first byte 0) raw bytes. Every decoder answers a value or its failure text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "exe_desktop/dispatch.hpp"

namespace args = exe_desktop::args;

namespace {

template <class Decoded>
void check(const Decoded& decoded) {
  if (!decoded && !decoded.error().starts_with("invalid args `")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  webview::Payload payload;
  if (size > 0 && data[0] == 0) {
    payload = std::vector<std::uint8_t>(data + 1, data + size);
  } else {
    auto json = webview::Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded()) return -1;  // not a payload a page can send
    payload = std::move(json);
  }
  check(args::optional_text("point_blade", payload, "session"));
  check(args::optional_number("point_blade", payload, "lightMiddle"));
  check(args::required_bool("point_blade_details", payload, "over"));
  check(args::required_text("focus_session", payload, "identifier"));
  check(args::required_agent("focus_session", payload, "agent"));
  if (const auto* json = std::get_if<webview::Json>(&payload)) {
    (void)args::describe_unexpected(*json);
    if (json->is_object())
      for (const auto& [key, value] : json->items()) (void)args::describe_unexpected(value);
  }
  return 0;
}
