#include "text.hpp"

#include <gtest/gtest.h>

namespace terminal_focus {
namespace {

#define R "\xEF\xBF\xBD"

TEST(Utf8Lossy, EachIllFormedSequenceBecomesOneReplacement) {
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
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out) << in;
}

TEST(WhiteSpace, SplitAndTrimUseUnicodeWhiteSpace) {
  const std::string text = "\xE3\x80\x80 a\xC2\x85" "b\xE2\x80\xA8\tc\r\n\xE2\x80\x8B" "d ";
  // U+200B (zero width space) is not White_Space.
  EXPECT_EQ(split_words(text), (std::vector<std::string_view>{"a", "b", "c", "\xE2\x80\x8B" "d"}));
  EXPECT_EQ(trim_white_space(text), "a\xC2\x85" "b\xE2\x80\xA8\tc\r\n\xE2\x80\x8B" "d");
  EXPECT_EQ(trim_white_space(" \r\n\xC2\xA0"), "");
  EXPECT_TRUE(split_words("\xE2\x80\x82\xE2\x80\x8A").empty());
}

#undef R

}  // namespace
}  // namespace terminal_focus
