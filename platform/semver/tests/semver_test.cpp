/*
 * Checks parse and ordering against tables of fixed texts. Each valid text must give its exact
 * parts and print back unchanged. Each invalid text must give an exact error kind and byte offset.
 * A list of versions must be strictly ascending under comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "semver/semver.hpp"

namespace {

using semver::ParseErrorKind;

TEST(SemverParse, AcceptsTheStrictGrammar) {
  struct Case {
    std::string text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  };
  // The 20-digit pre-release identifier is accepted although it exceeds 64 bits, because
  // pre-release identifiers are kept as text.
  const Case cases[] = {
      {"0.0.0", 0, 0, 0, {}, {}},
      {"2.1.293", 2, 1, 293, {}, {}},
      {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
      {"1.0.0-rc.1", 1, 0, 0, {"rc", "1"}, {}},
      {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
      {"1.0.0-0alpha", 1, 0, 0, {"0alpha"}, {}},  // alphanumeric: a leading zero is fine
      {"1.0.0+007.build-5", 1, 0, 0, {}, {"007", "build-5"}},
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
      {"18446744073709551615.0.0-18446744073709551615", UINT64_MAX, 0, 0, {"18446744073709551615"}, {}},
      // Only the core numbers are bound to 64 bits.
      {"2.1.294-99999999999999999999", 2, 1, 294, {"99999999999999999999"}, {}},
  };
  for (const auto& c : cases) {
    auto v = semver::parse(c.text);
    // ASSERT ends the test at the first text that fails to parse and prints its error, so the
    // field checks below never read an absent value.
    ASSERT_TRUE(v.has_value()) << c.text << ": " << semver::to_string(v.error());
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre_release, c.pre) << c.text;
    EXPECT_EQ(v->build, c.build) << c.text;
    // Round trip: identifiers keep their spelling and core numbers cannot have leading zeros, so
    // printing must reproduce the input exactly.
    EXPECT_EQ(semver::to_string(*v), c.text);
  }
}

TEST(SemverParse, RejectsEverythingElse) {
  struct Case {
    std::string text;
    ParseErrorKind kind;
    std::size_t position;
  };
  // "2.1." ends inside the core at 4. "1.0.0-1.018446744073709551616" hits the leading zero at 8,
  // because pre-release digits are never converted to a number.
  const Case cases[] = {
      {"", ParseErrorKind::Empty, 0},
      {"v2.1.300", ParseErrorKind::UnexpectedCharacter, 0},
      {" 2.1.293", ParseErrorKind::UnexpectedCharacter, 0},
      {"2.1.293 ", ParseErrorKind::UnexpectedCharacter, 7},
      {"2.1", ParseErrorKind::UnexpectedEnd, 3},
      {"2.1.", ParseErrorKind::UnexpectedEnd, 4},
      {"2..1", ParseErrorKind::UnexpectedCharacter, 2},
      {"01.1.1", ParseErrorKind::LeadingZero, 0},
      {"1.00.1", ParseErrorKind::LeadingZero, 2},
      {"1.0.0-01", ParseErrorKind::LeadingZero, 6},
      {"18446744073709551616.0.0", ParseErrorKind::Overflow, 0},
      {"1.0.18446744073709551616-1", ParseErrorKind::Overflow, 4},
      {"1.0.0-1.018446744073709551616", ParseErrorKind::LeadingZero, 8},
      {"1.0.0-", ParseErrorKind::EmptyIdentifier, 6},
      {"1.0.0-a..b", ParseErrorKind::EmptyIdentifier, 8},
      {"1.0.0+", ParseErrorKind::EmptyIdentifier, 6},
      {"1.0.0-a+", ParseErrorKind::EmptyIdentifier, 8},
      {"1.0.0-a_b", ParseErrorKind::UnexpectedCharacter, 7},
      {"1.0.0+a+b", ParseErrorKind::UnexpectedCharacter, 7},
      {"1.2.3.4", ParseErrorKind::UnexpectedCharacter, 5},
      {"-1.0.0", ParseErrorKind::UnexpectedCharacter, 0},
  };
  for (const auto& c : cases) {
    auto v = semver::parse(c.text);
    ASSERT_FALSE(v.has_value()) << c.text;
    // The defaulted == compares both kind and position.
    EXPECT_EQ(v.error(), (semver::ParseError{c.kind, c.position})) << c.text << ": " << semver::to_string(v.error());
  }
}

// Records a failure but still returns a default version, so the ordering checks keep running.
semver::Version v(const char* text) {
  auto parsed = semver::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(semver::Version{});
}

TEST(SemverOrder, PrecedenceThenBuildMetadata) {
  // Each strictly below the next.
  const char* ascending[] = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
      "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0-rc.18446744073709551615", "1.0.0-rc.18446744073709551616",
      "1.0.0-rc.99999999999999999999", "1.0.0-rc.100000000000000000000", "1.0.0-rc.a", "1.0.0", "1.0.0+1", "1.0.0+2", "1.0.0+10", "1.0.0+a",
      "1.0.0+a.1", "1.0.1", "1.1.0", "1.10.0", "2.0.0-0", "2.0.0", "10.0.0",
      "18446744073709551615.0.0",
  };
  // Each entry is compared with every later one, not only its neighbour: 25 entries give 300
  // pairs, each checked in both directions.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    for (std::size_t j = i + 1; j < std::size(ascending); ++j) {
      EXPECT_LT(v(ascending[i]), v(ascending[j])) << ascending[i] << " < " << ascending[j];
      EXPECT_GT(v(ascending[j]), v(ascending[i])) << ascending[j] << " > " << ascending[i];
    }
  }
  // Identical texts, build metadata included, compare equal.
  EXPECT_EQ(v("1.0.0-rc.1+b") <=> v("1.0.0-rc.1+b"), std::strong_ordering::equal);
  // Same numeric value spelled differently in build metadata: still a total order.
  EXPECT_NE(v("1.0.0+07") <=> v("1.0.0+7"), std::strong_ordering::equal);
  // "7" and "08" strip to "7" and "8", so the value decides before the spelling does.
  EXPECT_LT(v("1.0.0+7"), v("1.0.0+08"));
}

}  // namespace
