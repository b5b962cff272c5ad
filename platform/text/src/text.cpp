/*
 * Implements the text helpers. A table of UTF-8 lead bytes drives decoding, validation, lossy
 * repair and the White_Space scans; decimal parsing and base64 stand apart. decode_utf8 checks the
 * lead byte with lead_of and the following bytes with valid_prefix before it assembles a code
 * point. is_valid_utf8 and utf8_lossy walk the input by decoded lengths. The white-space functions
 * step through it with decode_or_byte, which turns each ill-formed byte into a non-space U+FFFD of
 * length 1.
 */
#include "text/text.hpp"

#include <array>

namespace text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence that starts with lead and the allowed range of its
// second byte (Unicode's table of well-formed byte sequences); every later byte is 80..BF.
// Length 0: the byte starts no sequence.
struct Lead {
  // 1 to 4 for a lead byte, 0 when the byte starts no sequence.
  std::size_t length;
  // Only the second byte's range depends on the lead; the defaults are the range every later byte
  // must use.
  std::uint8_t low = 0x80, high = 0xBF;
};

Lead lead_of(std::uint8_t b) {
  if (b < 0x80) return {1};
  if (b >= 0xC2 && b <= 0xDF) return {2};
  if (b == 0xE0) return {3, 0xA0};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {3};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b == 0xF0) return {4, 0x90};
  if (b >= 0xF1 && b <= 0xF3) return {4};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  // C0, C1, F5..FF and the bytes 80..BF all land here.
  return {0};
}

// How many bytes from at form the longest prefix of a well-formed sequence (at least 1).
std::size_t valid_prefix(std::string_view bytes, std::size_t at, const Lead& lead) {
  // For F0 9F 98 at the end of the input: 9F is within F0's 90..BF, so n becomes 2; 98 is within
  // 80..BF, so n becomes 3; the input then ends, so 3 is returned, short of the length 4.
  std::size_t n = 1;
  while (n < lead.length && at + n < bytes.size()) {
    const auto c = static_cast<std::uint8_t>(bytes[at + n]);
    if (c < (n == 1 ? lead.low : 0x80) || c > (n == 1 ? lead.high : 0xBF)) break;
    ++n;
  }
  return n;
}

// The code point at `at`, or U+FFFD for one byte that starts none.
Decoded decode_or_byte(std::string_view bytes, std::size_t at) {
  if (auto d = decode_utf8(bytes, at)) return *d;
  return {0xFFFD, 1};
}

}  // namespace

std::optional<Decoded> decode_utf8(std::string_view bytes, std::size_t at) {
  if (at >= bytes.size()) return std::nullopt;
  const auto b = static_cast<std::uint8_t>(bytes[at]);
  const Lead lead = lead_of(b);
  // An unknown lead, a sequence cut short and a bad later byte all fail here.
  if (lead.length == 0 || valid_prefix(bytes, at, lead) != lead.length) return std::nullopt;
  if (lead.length == 1) return Decoded{b, 1};
  // The mask keeps the lead's payload bits. For E2 82 AC: 0xE2 & 0x0F is 0x2, then 0x82, then
  // 0x20AC.
  char32_t cp = b & (0x7F >> lead.length);
  for (std::size_t k = 1; k < lead.length; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(bytes[at + k]) & 0x3F);
  return Decoded{cp, lead.length};
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    auto d = decode_utf8(bytes, i);
    if (!d) return false;
    // Empty input is valid, because the loop never runs.
    i += d->length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Output can outgrow this, since each replacement is three bytes where a single ill-formed byte
  // may have stood.
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (auto d = decode_utf8(bytes, i)) {
      out.append(bytes.substr(i, d->length));
      i += d->length;
      continue;
    }
    const Lead lead = lead_of(static_cast<std::uint8_t>(bytes[i]));
    out += kReplacement;
    // Skipping the whole valid prefix gives one replacement per broken sequence. For E2 86 E2 86
    // 92, the prefix E2 86 becomes one replacement, and the second E2 86 92 then decodes.
    i += lead.length == 0 ? 1 : valid_prefix(bytes, i, lead);
  }
  return out;
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    // Ill-formed bytes come back as U+FFFD, which is not White_Space, so they stay inside words;
    // the words are views into text.
    const Decoded d = decode_or_byte(text, i);
    if (is_white_space(d.code_point)) {
      if (in_word) words.push_back(text.substr(start, i - start));
      in_word = false;
    } else if (!in_word) {
      start = i;
      in_word = true;
    }
    i += d.length;
  }
  if (in_word) words.push_back(text.substr(start));
  return words;
}

std::string_view trim_white_space(std::string_view text) {
  // first == text.size() means no non-space has been found yet; end is one past the last non-space
  // code point.
  std::size_t first = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decode_or_byte(text, i);
    if (!is_white_space(d.code_point)) {
      if (first == text.size()) first = i;
      end = i + d.length;
    }
    i += d.length;
  }
  if (first == text.size()) return {};
  return text.substr(first, end - first);
}

std::optional<std::uint64_t> parse_decimal(std::string_view digits, std::uint64_t max, LeadingPlus plus) {
  // Only one '+' is removed, so "++8" fails on the second one.
  if (plus == LeadingPlus::Allowed && digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // This rejects value * 10 + d > max without overflowing. With max = UINT64_MAX and value
    // 1844674407370955161, d = 6 is refused, while d = 5 passes and gives exactly max.
    if (value > (max - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// ---- base64 --------------------------------------------------------------------------

namespace {

constexpr char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_reverse() {
  std::array<std::int8_t, 256> r{};
  for (auto& v : r) v = -1;
  // Every other byte keeps -1, '=' included; decode handles '=' before the lookup.
  for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(kTable[i])] = static_cast<std::int8_t>(i);
  return r;
}
constexpr auto kReverse = make_reverse();

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  // Lengths that are not a multiple of four, such as "Zg=", fail before any byte is read.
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
      // A data character after '=' in the same quartet, as in "Zg=a", is refused.
      if (pad > 0 || kReverse[c] < 0) return std::nullopt;
      v[k] = kReverse[c];
    }
    // For "Zg==": 25 << 18 | 32 << 12 is 0x660000, and its top byte 0x66 is "f".
    const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((n >> 16) & 0xff);
    // Each '=' drops one trailing byte: two pads leave one byte, one pad leaves two.
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

std::string base64_encode(std::string_view data) {
  std::string out;
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[k])); };
  // Full three-byte groups first; the one or two bytes left over get '=' padding below.
  for (; i + 2 < data.size(); i += 3) {
    const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kTable[v >> 18]; out += kTable[(v >> 12) & 63]; out += kTable[(v >> 6) & 63]; out += kTable[v & 63];
  }
  // For "f": 0x66 << 16 gives table indexes 25 and 32, then "==", so the output is "Zg==".
  if (i + 1 == data.size()) {
    const std::uint32_t v = byte(i) << 16;
    out += kTable[v >> 18]; out += kTable[(v >> 12) & 63]; out += "==";
  } else if (i + 2 == data.size()) {
    const std::uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += kTable[v >> 18]; out += kTable[(v >> 12) & 63]; out += kTable[(v >> 6) & 63]; out += '=';
  }
  return out;
}

}  // namespace text
