/*
 * Parses version text into a Version, and orders and prints versions. parse moves a Reader cursor
 * over the text: three dot-separated numbers, then an optional pre-release section after '-', then
 * an optional build section after '+', and nothing after that. Each failure carries an error kind
 * and a byte offset. Ordering compares the core numbers, then the pre-release identifiers, then
 * the build identifiers, and both lists go through the same identifier comparison. Printing
 * rebuilds the text from the stored parts, so a parsed text prints back as written.
 */
#include "semver/semver.hpp"

#include <algorithm>

#include "text/text.hpp"

namespace semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return std::ranges::all_of(s, is_digit); }

// peek does no bounds check, so every use here comes after an at_end test.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  [[nodiscard]] bool at_end() const { return pos_ == text_.size(); }
  [[nodiscard]] char peek() const { return text_[pos_]; }
  [[nodiscard]] std::size_t pos() const { return pos_; }
  void advance() { ++pos_; }

  // A numeric part of the version core: "0" or a digit 1-9 followed by digits.
  std::expected<std::uint64_t, ParseError> number() {
    // The whole digit run is read before it is validated, so "01" reports LeadingZero at its start
    // rather than stopping after "0".
    std::size_t start = pos_;
    if (at_end()) return std::unexpected(ParseError{ParseErrorKind::UnexpectedEnd, pos_});
    if (!is_digit(peek())) return std::unexpected(ParseError{ParseErrorKind::UnexpectedCharacter, pos_});
    while (!at_end() && is_digit(peek())) advance();
    return to_number(text_.substr(start, pos_ - start), start);
  }

  // The identifiers of a pre-release or build section, separated by dots.
  std::expected<std::vector<std::string>, ParseError> identifiers(bool numeric_rules) {
    std::vector<std::string> out;
    while (true) {
      std::size_t start = pos_;
      while (!at_end() && is_identifier_char(peek())) advance();
      std::string_view id = text_.substr(start, pos_ - start);
      // An empty identifier before '.', '+' or the end is EmptyIdentifier at its start:
      // "1.0.0-a..b" fails at 8. Any other character there is UnexpectedCharacter.
      if (id.empty()) {
        if (at_end() || peek() == '.' || peek() == '+')
          return std::unexpected(ParseError{ParseErrorKind::EmptyIdentifier, start});
        return std::unexpected(ParseError{ParseErrorKind::UnexpectedCharacter, pos_});
      }
      // A numeric pre-release identifier has no leading zero but may be of any length: it
      // compares as a number without ever being held in 64 bits.
      if (numeric_rules && all_digits(id) && id.size() > 1 && id[0] == '0')
        return std::unexpected(ParseError{ParseErrorKind::LeadingZero, start});
      out.emplace_back(id);
      // Any other character ends the section without error, and parse decides what may follow: '+'
      // after a pre-release is allowed, while "1.0.0-a_b" fails at 7.
      if (at_end() || peek() != '.') return out;
      advance();
    }
  }

 private:
  static std::expected<std::uint64_t, ParseError> to_number(std::string_view digits, std::size_t start) {
    // parse_decimal accepts leading zeros, so they are refused here first, even when the digits
    // are also too large.
    if (digits.size() > 1 && digits[0] == '0')
      return std::unexpected(ParseError{ParseErrorKind::LeadingZero, start});
    auto value = text::parse_decimal(digits);
    // number always passes a non-empty run of digits, so the only way for parse_decimal to fail
    // here is overflow.
    if (!value) return std::unexpected(ParseError{ParseErrorKind::Overflow, start});
    return *value;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Numeric identifiers compare by value (leading zeros, allowed in build metadata, do not
// count) and rank below alphanumeric ones; alphanumeric ones compare in ASCII order.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  // "07" and "7" both strip to "7", so the spellings decide and "07" ranks first.
  // "99999999999999999999" (20 digits) ranks below "100000000000000000000" (21 digits) on length
  // alone.
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    auto strip = [](std::string_view s) {
      std::size_t i = 0;
      while (i + 1 < s.size() && s[i] == '0') ++i;
      return s.substr(i);
    };
    std::string_view va = strip(a), vb = strip(b);
    if (auto c = va.size() <=> vb.size(); c != 0) return c;
    if (auto c = va <=> vb; c != 0) return c;
    return a <=> b;  // same value, different spelling: keep the order total
  }
  if (na) return std::strong_ordering::less;
  if (nb) return std::strong_ordering::greater;
  return a <=> b;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // When one list is a prefix of the other, the longer one ranks higher: "alpha" is below
  // "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // Here both lists are empty or both are non-empty. The check above is needed because this
  // comparison alone would rank an empty list lower, the reverse of precedence.
  if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0) return c;
  // Build metadata last: none below some.
  if (a.build.empty() != b.build.empty())
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  // Numeric build identifiers compare by value, so "+2" ranks below "+10".
  return compare_identifiers(a.build, b.build);
}

std::expected<Version, ParseError> parse(std::string_view text) {
  if (text.empty()) return std::unexpected(ParseError{ParseErrorKind::Empty, 0});
  Reader r(text);
  Version v;
  // Pointers let one loop fill major, minor and patch in order.
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      // A dot is required before the second and third numbers: "2.1" gives UnexpectedEnd at 3,
      // while "2..1" fails inside number at 2.
      if (r.at_end()) return std::unexpected(ParseError{ParseErrorKind::UnexpectedEnd, r.pos()});
      if (r.peek() != '.') return std::unexpected(ParseError{ParseErrorKind::UnexpectedCharacter, r.pos()});
      r.advance();
    }
    auto n = r.number();
    if (!n) return std::unexpected(n.error());
    *parts[i] = *n;
  }
  // Pre-release identifiers follow the leading-zero rule; build identifiers below do not, so
  // "+007" is accepted.
  if (!r.at_end() && r.peek() == '-') {
    r.advance();
    auto ids = r.identifiers(true);
    if (!ids) return std::unexpected(ids.error());
    v.pre_release = std::move(*ids);
  }
  if (!r.at_end() && r.peek() == '+') {
    r.advance();
    auto ids = r.identifiers(false);
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  if (!r.at_end()) return std::unexpected(ParseError{ParseErrorKind::UnexpectedCharacter, r.pos()});
  return v;
}

std::string to_string(const ParseError& error) {
  std::string what;
  switch (error.kind) {
    // Empty text is the one error reported without a position.
    case ParseErrorKind::Empty: return "empty version text";
    case ParseErrorKind::UnexpectedCharacter: what = "unexpected character"; break;
    case ParseErrorKind::UnexpectedEnd: what = "unexpected end"; break;
    case ParseErrorKind::LeadingZero: what = "leading zero in a numeric identifier"; break;
    case ParseErrorKind::Overflow: what = "number too large for 64 bits"; break;
    case ParseErrorKind::EmptyIdentifier: what = "empty identifier"; break;
  }
  return what + " at byte " + std::to_string(error.position);
}

std::string to_string(const Version& version) {
  std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                    std::to_string(version.patch);
  // Adds nothing for an empty list, so no lone '-' or '+' is printed.
  auto join = [&out](char lead, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    out += lead;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i > 0) out += '.';
      out += ids[i];
    }
  };
  join('-', version.pre_release);
  join('+', version.build);
  return out;
}

}  // namespace semver
