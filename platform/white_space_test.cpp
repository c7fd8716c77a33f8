#include "platform/white_space.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

TEST(WhiteSpace, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view text, trimmed;
  } cases[] = {
      {"", ""},
      {"  \t\r\n", ""},
      {" Space Miner ", "Space Miner"},
      {"\xC2\xA0name\xE3\x80\x80", "name"},               // no-break space, ideographic space
      {"\xE2\x80\xA8\xC2\x85" "a b\xE2\x80\x89", "a b"},  // line separator, next line, thin space
      {"\xE2\x80\x8B" "x\xE2\x80\x8B", "\xE2\x80\x8B" "x\xE2\x80\x8B"},  // zero-width space is not white space
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},          // letters with two-byte forms stay whole
      {"\xF0\x9F\x8E\xAE ", "\xF0\x9F\x8E\xAE"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace ulvara
