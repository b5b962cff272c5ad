/*
 * Checks the text helpers against fixed cases: UTF-8 validity, decoding and lossy repair;
 * White_Space splitting and trimming; bounded decimal parsing; and base64 round trips with strict
 * rejection. Expected outputs are written as byte strings, with R standing for the bytes
 * utf8_lossy writes for each ill-formed sequence.
 */
#include "text/text.hpp"

#include <gtest/gtest.h>

namespace {

// Joined by literal concatenation into the expected outputs.
#define R "\xEF\xBF\xBD"

TEST(Utf8, ValidityAndDecoding) {
  EXPECT_TRUE(text::is_valid_utf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  // The explicit length keeps the NUL, which is ordinary valid UTF-8.
  EXPECT_TRUE(text::is_valid_utf8(std::string("a\0b", 3)));
  // "a\x80" fails because 80 cannot start a sequence, even after a valid byte.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "a\x80"})
    EXPECT_FALSE(text::is_valid_utf8(bad)) << bad;
  auto euro = text::decode_utf8("x\xE2\x82\xAC", 1);
  ASSERT_TRUE(euro.has_value());
  EXPECT_EQ(euro->code_point, U'\u20AC');
  EXPECT_EQ(euro->length, 3u);
  // Cut short: the lead promises three bytes and only two are present.
  EXPECT_FALSE(text::decode_utf8("\xE2\x82", 0).has_value());
  // An offset at the end of the input decodes nothing.
  EXPECT_FALSE(text::decode_utf8("x", 1).has_value());
}

TEST(Utf8, LossyRepairReplacesEachIllFormedSequenceOnce) {
  // One replacement per skipped prefix: C0 starts nothing, so C0 AF gives two, while F0 9F 98 is a
  // single cut-short prefix and gives one.
  const std::pair<std::string, std::string> cases[] = {
      {"plain \xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80"},
      {"\xFF\xFE", R R},
      {"\xC0\xAF", R R},                    // overlong: C0 never starts a sequence
      {"\xE0\x80\xAF", R R R},              // overlong three-byte form
      {"\xED\xA0\x80", R R R},              // a surrogate
      {"\xF4\x90\x80\x80", R R R R},        // above U+10FFFF
      {"\xF0\x9F\x98", R},                  // cut short at the end: one replacement
      {"\xF0\x9F\x98x", R "x"},             // cut short before another character
      {"\xE2\x86\xE2\x86\x92", R "\xE2\x86\x92"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::utf8_lossy(in), out) << in;
}

TEST(WhiteSpace, SplitAndTrimUseUnicodeWhiteSpace) {
  // The literal is split because hex escapes are greedy: "\xC2\x85b" would read b as a further hex
  // digit.
  const std::string t = "\xE3\x80\x80 a\xC2\x85" "b\xE2\x80\xA8\tc\r\n\xE2\x80\x8B" "d ";
  // U+200B (zero width space) is not White_Space.
  EXPECT_EQ(text::split_white_space(t), (std::vector<std::string_view>{"a", "b", "c", "\xE2\x80\x8B" "d"}));
  EXPECT_EQ(text::trim_white_space(t), "a\xC2\x85" "b\xE2\x80\xA8\tc\r\n\xE2\x80\x8B" "d");
  // Text made only of white space trims to empty.
  EXPECT_EQ(text::trim_white_space(" \r\n\xC2\xA0"), "");
  // A text made only of white space gives no empty words.
  EXPECT_TRUE(text::split_white_space("\xE2\x80\x82\xE2\x80\x8A").empty());
  // Ill-formed bytes belong to words; a cut-short space is no space.
  EXPECT_EQ(text::split_white_space("a\xFF b \xE2\x80"), (std::vector<std::string_view>{"a\xFF", "b", "\xE2\x80"}));
}

TEST(Decimal, DigitsWithinTheirLimit) {
  struct Case {
    std::string_view text;
    std::uint64_t max;
    text::LeadingPlus plus;
    std::optional<std::uint64_t> value;
  };
  using enum text::LeadingPlus;
  // max limits the value, not the digit count; "00012" parses to 12.
  const Case cases[] = {
      {"0", UINT64_MAX, Refused, 0},
      {"00012", UINT64_MAX, Refused, 12},
      {"18446744073709551615", UINT64_MAX, Refused, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, Refused, std::nullopt},
      {"4294967295", 4294967295u, Allowed, 4294967295u},
      {"4294967296", 4294967295u, Allowed, std::nullopt},
      {"+7", UINT64_MAX, Allowed, 7},
      {"+7", UINT64_MAX, Refused, std::nullopt},
      {"+", UINT64_MAX, Allowed, std::nullopt},
      {"++8", UINT64_MAX, Allowed, std::nullopt},
      {"-5", UINT64_MAX, Allowed, std::nullopt},
      {"", UINT64_MAX, Refused, std::nullopt},
      {"9x", UINT64_MAX, Refused, std::nullopt},
      {" 9", UINT64_MAX, Refused, std::nullopt},
      {"\xD9\xA3", UINT64_MAX, Refused, std::nullopt},  // an Arabic-Indic digit is no ASCII digit
  };
  for (const auto& c : cases) EXPECT_EQ(text::parse_decimal(c.text, c.max, c.plus), c.value) << c.text;
}

#undef R

}  // namespace

// Decoding also rejects wrong lengths, padding in the wrong place, characters outside the alphabet
// and embedded spaces.
TEST(Base64, EncodesAndDecodesStrictly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  // Each pair must round trip both ways, including a string holding NUL and high bytes.
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(text::base64_encode(plain), encoded);
    EXPECT_EQ(text::base64_decode(encoded), plain) << encoded;
  }
  for (const char* bad : {"Zg=", "Zg", "Z===", "=Zg=", "Zg==Zg==", "Zm9*", "Zm 9v", "Zg=a"})
    EXPECT_FALSE(text::base64_decode(bad).has_value()) << bad;
}
