/*
 * Turns program output into valid UTF-8 and then walks that text one code point at a time.
 * utf8_lossy replaces ill-formed bytes. split_words and trim_white_space decode with decode_at and
 * test each point against the White_Space set. They expect utf8_lossy's output, because decode_at
 * checks only for sequences cut off at the end.
 */
#include "text.hpp"

#include <cstddef>
#include <cstdint>

namespace terminal_focus {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Decodes the code point that starts at text[i] of valid UTF-8 text; sets len. A
// sequence cut short by the end of the text counts as one byte of no meaning.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<std::uint8_t>(text[i]);
  // The lead byte gives the length, for example 0xC3 gives 2, 0xE3 gives 3 and 0xF0 gives 4.
  const std::size_t need = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  // A cut-off sequence yields U+FFFD, which is not whitespace and so stays inside a word.
  if (i + need > text.size()) {
    len = 1;
    return 0xFFFD;
  }
  auto cont = [&](std::size_t k) { return static_cast<char32_t>(static_cast<std::uint8_t>(text[i + k]) & 0x3F); };
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  if (b0 < 0xE0) {
    len = 2;
    return (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
  }
  if (b0 < 0xF0) {
    len = 3;
    return (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
  }
  len = 4;
  return (static_cast<char32_t>(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // Length of the sequence and the allowed range of its second byte (Unicode's
    // table of well-formed byte sequences); every later byte is 80..BF.
    std::size_t len = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    // These second-byte ranges shut out overlong forms (E0, F0), surrogates (ED) and points past
    // U+10FFFF (F4).
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b == 0xE0) {
      len = 3, lo = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      len = 3;
    } else if (b == 0xED) {
      len = 3, hi = 0x9F;
    } else if (b == 0xF0) {
      len = 4, lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
      len = 4;
    } else if (b == 0xF4) {
      len = 4, hi = 0x8F;
    } else {
      // Lone continuation bytes, C0, C1 and F5..FF start no sequence, and each one becomes one
      // U+FFFD.
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    // The loop stops at the first byte out of range or at the end. j then points at that byte,
    // which is read again as a new start. For E2 82 0A, 82 passes and 0A fails, so j - i is 2, not
    // 3: one U+FFFD is written and the line feed is kept.
    for (std::size_t k = 1; k < len && j < n; ++k, ++j) {
      const auto c = static_cast<std::uint8_t>(bytes[j]);
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) break;
    }
    if (j - i == len) {
      out.append(bytes.substr(i, len));
    } else {
      out += kReplacement;
    }
    i = j;
  }
  return out;
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  bool in_word = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 1;
    const char32_t cp = decode_at(text, i, len);
    if (is_white_space(cp)) {
      if (in_word) words.push_back(text.substr(start, i - start));
      in_word = false;
    } else if (!in_word) {
      start = i;
      in_word = true;
    }
    i += len;
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t first = text.size();
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 1;
    const char32_t cp = decode_at(text, i, len);
    if (!is_white_space(cp)) {
      if (first == text.size()) first = i;
      end = i + len;
    }
    i += len;
  }
  // Empty or all-whitespace text gives an empty view.
  if (first == text.size()) return {};
  return text.substr(first, end - first);
}

}  // namespace terminal_focus
