#pragma once
// Small text helpers shared by the platform layer and the subsystems: UTF-8 (checking,
// decoding, lossy repair), the Unicode White_Space characters, decimal numbers and base64.
// Pure functions: any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// ---- UTF-8 ---------------------------------------------------------------------------

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF, nothing cut short).
bool is_valid_utf8(std::string_view bytes);

// The well-formed code point that starts at bytes[at] and its length in bytes; none when
// the bytes there do not start one (then the byte stands alone).
struct Decoded {
  char32_t code_point;
  std::size_t length;
};
std::optional<Decoded> decode_utf8(std::string_view bytes, std::size_t at);

// bytes as UTF-8, each ill-formed sequence (its maximal valid prefix, or a single byte)
// replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// ---- Unicode white space -------------------------------------------------------------

// Whether a code point has the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// The words of a text, cut at runs of White_Space characters; leading and trailing white
// space give no empty words. Bytes that are not well-formed UTF-8 belong to words.
std::vector<std::string_view> split_white_space(std::string_view text);

// The text without its leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// ---- decimal numbers -----------------------------------------------------------------

enum class LeadingPlus { Refused, Allowed };

// One or more ASCII digits (after one "+" when allowed) and nothing else, of a value of at
// most max; none otherwise. Leading zeros are allowed.
std::optional<std::uint64_t> parse_decimal(std::string_view digits, std::uint64_t max = UINT64_MAX,
                                           LeadingPlus plus = LeadingPlus::Refused);

// ---- base64 --------------------------------------------------------------------------

// Standard base64 (the RFC 4648 alphabet, with padding).
std::string base64_encode(std::string_view data);
// Strict: a length that is not a multiple of four, a character outside the alphabet, or
// padding anywhere but in the last one or two places gives none.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace text
