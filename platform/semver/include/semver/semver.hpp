#pragma once
// Semantic versions in the strict syntax of Semantic Versioning 2.0.0, ordered by
// precedence and then by build metadata as a last key, so that the order is total.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers between "-" and "+"
  std::vector<std::string> build;        // identifiers after "+"

  friend bool operator==(const Version&, const Version&) = default;
  // Precedence (major, minor, patch numerically; a pre-release below the release;
  // pre-release identifiers one by one), then build metadata: none below some, then
  // identifier by identifier in the same manner.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
};

enum class ParseErrorKind : std::uint8_t {
  Empty,               // nothing to read
  UnexpectedCharacter, // a character that the grammar does not allow here
  UnexpectedEnd,       // the text ends inside the version core
  LeadingZero,         // a numeric part or numeric pre-release identifier starts with 0
  Overflow,            // a number of the version core exceeds 64 bits
  EmptyIdentifier,     // an empty pre-release or build identifier
};

struct ParseError {
  ParseErrorKind kind = ParseErrorKind::Empty;
  std::size_t position = 0;  // byte offset in the text

  friend bool operator==(const ParseError&, const ParseError&) = default;
};

// Human-readable description, e.g. "unexpected character at byte 3".
std::string to_string(const ParseError& error);

std::expected<Version, ParseError> parse(std::string_view text);

// "1.2.3-rc.1+build.5"
std::string to_string(const Version& version);

}  // namespace semver
