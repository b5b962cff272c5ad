#pragma once
// Text helpers over program output: lossy UTF-8 decoding and Unicode whitespace.
#include <string>
#include <string_view>
#include <vector>

namespace terminal_focus {

// `bytes` as UTF-8, each ill-formed sequence (its maximal valid prefix, or a single
// byte) replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Whether a code point has the Unicode White_Space property.
bool is_white_space(char32_t cp);

// The words of valid UTF-8 text, cut at runs of White_Space characters; leading and
// trailing whitespace give no empty words.
std::vector<std::string_view> split_words(std::string_view text);

// Valid UTF-8 text without its leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

}  // namespace terminal_focus
