// Semantic versions: parsing any bytes, writing a parsed version back, and the order's
// properties on three versions cut from the input at its first two newlines: equal exactly
// when the same, antisymmetric, transitive.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "semver/semver.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<semver::Version> versions;
  for (int i = 0; i < 3; ++i) {
    auto cut = text.find('\n');
    std::string_view piece = text.substr(0, cut);
    text = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
    auto parsed = semver::parse(piece);
    if (!parsed) {
      (void)semver::to_string(parsed.error());
      if (parsed.error().position > piece.size()) std::abort();
      continue;
    }
    // What was read is written back as it was.
    check(semver::to_string(*parsed) == piece);
    versions.push_back(std::move(*parsed));
  }
  for (const auto& a : versions) {
    check((a <=> a) == 0);
    for (const auto& b : versions) {
      const auto ab = a <=> b, ba = b <=> a;
      check((ab == 0) == (a == b));
      check((ab < 0) == (ba > 0));  // antisymmetric
      check((ab == 0) == (ba == 0));
      for (const auto& c : versions) {
        if (ab <= 0 && (b <=> c) <= 0) check((a <=> c) <= 0);  // transitive
      }
    }
  }
  return 0;
}
