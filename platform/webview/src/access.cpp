// Window-label patterns, the access check of the built-in plug-in commands and the
// MIME types of the served assets.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "text/text.hpp"
#include "webview/webview.hpp"

namespace webview {
namespace {

// Decodes UTF-8 into code points; a byte that starts no well-formed sequence stands for
// itself, so that every text can be matched.
std::vector<char32_t> code_points(std::string_view text) {
  // A byte that does not start a well-formed sequence is kept as its own code point. Decoding
  // first lets `?` and a class each take one whole character. For example, `?` matches "é" as one
  // character, not as its two bytes.
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (auto d = text::decode_utf8(text, i)) {
      out.push_back(d->code_point);
      i += d->length;
    } else {
      out.push_back(static_cast<unsigned char>(text[i]));
      i += 1;
    }
  }
  return out;
}

// Matches glob (already checked by compile) against text. `*` takes any run of
// characters, `?` one character, `[...]` one character of a set (`!` negates, `a-z`
// ranges, a `]` right after the opening bracket or `!` is a member).
bool glob_match(const std::vector<char32_t>& glob, const std::vector<char32_t>& text) {
  std::size_t g = 0, t = 0;
  // star_g is the glob position just after the last `*` seen, and stays npos while there is none.
  // star_t is where that star's run is assumed to end. On a mismatch the star takes one more text
  // character and matching resumes from there.
  std::size_t star_g = std::string::npos, star_t = 0;
  auto class_end = [&](std::size_t at) {  // index after the closing bracket
    std::size_t i = at + 1;
    if (i < glob.size() && glob[i] == U'!') ++i;
    // Skips a leading `!` and a `]` that is a member, so the loop below stops at the closing
    // bracket.
    if (i < glob.size() && glob[i] == U']') ++i;
    while (i < glob.size() && glob[i] != U']') ++i;
    return i + 1;
  };
  auto class_matches = [&](std::size_t at, char32_t c) {
    std::size_t i = at + 1;
    bool negate = false;
    if (i < glob.size() && glob[i] == U'!') { negate = true; ++i; }
    bool found = false;
    bool first = true;
    // The first member is taken even when it is `]`. Because first is only cleared inside the
    // loop, a `]` right after `!` also counts as first.
    while (i < glob.size() && (first || glob[i] != U']')) {
      first = false;
      char32_t lo = glob[i];
      // A range needs a character after `-` that is not `]`. In `[a-]`, `a` and `-` are single
      // members, while `[a-c]` matches `b`.
      if (i + 2 < glob.size() && glob[i + 1] == U'-' && glob[i + 2] != U']') {
        char32_t hi = glob[i + 2];
        if (lo <= c && c <= hi) found = true;
        i += 3;
      } else {
        if (lo == c) found = true;
        ++i;
      }
    }
    return found != negate;
  };
  while (t < text.size()) {
    if (g < glob.size()) {
      char32_t c = glob[g];
      if (c == U'*') {
        star_g = ++g;
        star_t = t;
        continue;
      }
      if (c == U'?') { ++g; ++t; continue; }
      // `[` always opens a class and is never a literal. A class that does not match falls through
      // to the backtracking below.
      if (c == U'[') {
        if (class_matches(g, text[t])) { g = class_end(g); ++t; continue; }
      } else if (c == text[t]) {
        ++g; ++t;
        continue;
      }
    }
    // Example with glob `a*b` and text `axb`: the `*` sets star_g to 2 and star_t to 1. `b`
    // against `x` fails, so g goes back to 2 and t to 2. Then `b` matches and the final check
    // passes.
    if (star_g == std::string::npos) return false;
    g = star_g;
    t = ++star_t;
  }
  while (g < glob.size() && glob[g] == U'*') ++g;
  // Trailing stars match an empty rest, so `main*` matches `main`; any other glob left over fails.
  return g == glob.size();
}

bool grant_matches(const Grant& grant, std::string_view label) {
  // Grants for the remote context never match, so only local pages are allowed or denied through
  // these tables.
  if (grant.context != ExecutionContext::Local) return false;
  auto hit = [&](const Pattern& p) { return p.matches(label); };
  // The window patterns and the webview patterns are both tested against the same window label.
  return std::ranges::any_of(grant.windows, hit) || std::ranges::any_of(grant.webviews, hit);
}

bool listed(const std::vector<std::pair<std::string, std::vector<Grant>>>& table,
            std::string_view key, std::string_view label) {
  for (const auto& [k, grants] : table) {
    if (k != key) continue;
    for (const auto& grant : grants)
      if (grant_matches(grant, label)) return true;
  }
  return false;
}

}  // namespace

Result<Pattern> Pattern::compile(std::string_view glob) {
  auto cps = code_points(glob);
  // Only character classes are checked: each `[` must find its closing `]`. For example, `[abc`
  // fails, while `[]]` and `[!]]` compile.
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] != U'[') continue;
    std::size_t j = i + 1;
    if (j < cps.size() && cps[j] == U'!') ++j;
    if (j < cps.size() && cps[j] == U']') ++j;
    while (j < cps.size() && cps[j] != U']') ++j;
    if (j >= cps.size())
      return std::unexpected(Error{"invalid pattern `" + std::string(glob) +
                                   "`: unclosed character class"});
    i = j;
  }
  Pattern p;
  // Only the text is kept, and matches decodes it again on each call.
  p.glob_ = std::string(glob);
  return p;
}

bool Pattern::matches(std::string_view label) const {
  return glob_match(code_points(glob_), code_points(label));
}

bool Authority::allows(std::string_view key, std::string_view label) const {
  // A deny always wins over an allow, and a key with no allow entry is refused.
  return listed(allowed, key, label) && !listed(denied, key, label);
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> types{{
      {"html", "text/html"},          {"htm", "text/html"},
      {"js", "text/javascript"},      {"mjs", "text/javascript"},
      {"css", "text/css"},            {"json", "application/json"},
      {"map", "application/json"},    {"txt", "text/plain"},
      {"woff2", "font/woff2"},        {"woff", "font/woff"},
      {"ttf", "font/ttf"},            {"otf", "font/otf"},
      {"png", "image/png"},           {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},         {"gif", "image/gif"},
      {"webp", "image/webp"},         {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"}, {"avif", "image/avif"},
      {"wasm", "application/wasm"},   {"xml", "application/xml"},
      {"csv", "text/csv"},            {"pdf", "application/pdf"},
  }};
  auto name = path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  // A dot at index 0 means a name such as `.env`, which counts as having no extension.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  // Lower-casing is byte by byte, so `App.JS` is served as text/javascript. Only the last
  // extension counts, so `a.tar.gz` looks up `gz` and falls back to octet-stream.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : types)
    if (e == ext) return type;
  return "application/octet-stream";
}

}  // namespace webview
