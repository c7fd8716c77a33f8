/*
 * Pins down the UTF-8 helpers with literal bytes: replacement of broken sequences, cutting,
 * counting and trimming by whole characters, and the trip through UTF-16 and back.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

TEST(Utf8, LossyReplacesEachInvalidSequenceOnce) {
  EXPECT_EQ(utf8_lossy("abc"), "abc");
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");  // truncated sequence: one replacement
  EXPECT_EQ(utf8_lossy("\xE2\x82\xAC"), "\xE2\x82\xAC");
  // 0xED allows a second byte only up to 0x9F, so it is replaced alone; 0xA0 and 0x80 cannot start
  // a sequence and follow as two more replacements.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  // A two-byte form of U+0000, which must take one byte.
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x8E\xAE"));
}

TEST(Utf8, FirstCharsNeverSplitsACharacter) {
  EXPECT_EQ(first_chars("h\xC3\xA9llo", 2), "h\xC3\xA9");
  EXPECT_EQ(first_chars("\xF0\x9F\x8E\xAE\xF0\x9F\x8E\xAE", 1), "\xF0\x9F\x8E\xAE");
  EXPECT_EQ(first_chars("abc", 10), "abc");
  EXPECT_EQ(char_count("h\xC3\xA9"), 2u);
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string text, trimmed;
  };
  // U+200B has no White_Space property, so it must stay at the ends; the inner U+2003 must stay as
  // well.
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  Space Miner  ", "Space Miner"},
      {"\u3000\u00A0Game\u2003of\u2003Life\u202F\u0085", "Game\u2003of\u2003Life"},
      {"\u200BZero width is no white space\u200B", "\u200BZero width is no white space\u200B"},
      {"\u00E9t\u00E9 ", "\u00E9t\u00E9"},
      {"\u2028\u0085a b\u2009", "a b"},
      {"\U0001F3AE ", "\U0001F3AE"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed) << c.text;
}

TEST(Utf8, Utf16RoundTripAndFailures) {
  std::string text = "a\xC3\xA9\xF0\x9F\x8E\xAE";
  std::string utf16 = utf8_to_utf16le(text);
  EXPECT_EQ(utf16.size(), 8u);  // a, é, and a surrogate pair
  EXPECT_EQ(utf16_length(text), 4u);
  EXPECT_EQ(utf16le_to_utf8(utf16), text);
  // The explicit lengths keep the zero bytes inside the strings.
  EXPECT_EQ(utf16le_to_utf8(std::string("a\0b", 3)), std::nullopt);           // odd length
  EXPECT_EQ(utf16le_to_utf8(std::string("\x00\xDC", 2)), std::nullopt);      // lone low surrogate
  EXPECT_EQ(utf16le_to_utf8(std::string("\x00\xD8" "a\0", 4)), std::nullopt); // unpaired high
}

}  // namespace
}  // namespace ulvara
