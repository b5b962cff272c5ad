/*
 * Encodes and decodes standard padded base64 using the kTable alphabet. Decoding goes through
 * kReverse, a 256-entry map built at compile time that gives each character its six-bit value or
 * -1. Decoding rejects any character outside the alphabet instead of skipping it.
 */
#include "base64.hpp"

#include <array>
#include <cstdint>

namespace updater::detail {
namespace {

constexpr char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte starts at -1, so '=', whitespace and any byte outside the alphabet all read as
// invalid in base64_decode.
constexpr std::array<std::int8_t, 256> make_reverse() {
  std::array<std::int8_t, 256> r{};
  for (auto& v : r) v = -1;
  for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(kTable[i])] = static_cast<std::int8_t>(i);
  return r;
}
constexpr auto kReverse = make_reverse();

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  // Only whole four-character groups are accepted, so text whose padding was dropped (two
  // characters for one byte) fails here instead of being guessed at.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      if (c == '=') {
        // Padding only at the very end, and at most two.
        if (i + 4 != text.size() || k < 2) return std::nullopt;
        v[k] = 0;
        ++pad;
        continue;
      }
      // A real character after a '=' in the same group is rejected.
      if (pad > 0 || kReverse[c] < 0) return std::nullopt;
      v[k] = kReverse[c];
    }
    // Example: "TWE=" gives the values 19, 22, 4 and 0, and n holds three bytes; pad 1 keeps only
    // the first two.
    const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((n >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

std::string base64_encode(std::string_view data) {
  std::string out;
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[k])); };
  // The loop leaves zero, one or two trailing bytes. One byte becomes two characters plus "==",
  // and two bytes become three characters plus "=".
  for (; i + 2 < data.size(); i += 3) {
    const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kTable[v >> 18]; out += kTable[(v >> 12) & 63]; out += kTable[(v >> 6) & 63]; out += kTable[v & 63];
  }
  if (i + 1 == data.size()) {
    const std::uint32_t v = byte(i) << 16;
    out += kTable[v >> 18]; out += kTable[(v >> 12) & 63]; out += "==";
  } else if (i + 2 == data.size()) {
    const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kTable[v >> 18]; out += kTable[(v >> 12) & 63]; out += kTable[(v >> 6) & 63]; out += '=';
  }
  return out;
}

}  // namespace updater::detail
