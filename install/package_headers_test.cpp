/*
 * Runs the header checks on tables of input and expected result, where std::nullopt means refused.
 * The range and checksum tables hand their text straight to the functions, while the
 * visible_header test fills an HttpHead first. A failing table row prints its input, which
 * identifies the row.
 */
#include "install/package_headers.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

TEST(CheckContentRange, AcceptsOnlyARangeThatContinuesAtTheOffsetAndAgreesWithItsLength) {
  struct Case {
    const char* value;
    uint64_t offset;
    std::optional<uint64_t> content_length;
    std::optional<uint64_t> expected;
  };
  // The row that starts at 999 has a length of 4001, which fits its range, so only the offset can
  // refuse it. In the row with two blanks the second one stays in front of the start and is no
  // digit. The size made of nines does not fit in 64 bits.
  const Case cases[] = {
      {"bytes 1000-4999/5000", 1000, 4000, 5000},
      {"bytes +1000-+4999/+5000", 1000, 4000, 5000},
      {"bytes 1000-1999/5000", 1000, 1000, 5000},  // a short range passes here; the total check refuses it
      {"bytes 1000-4999/*", 1000, 4000, std::nullopt},
      {"bytes 999-4999/5000", 1000, 4001, std::nullopt},
      {"Bytes 1000-4999/5000", 1000, 4000, std::nullopt},
      {"bytes  1000-4999/5000", 1000, 4000, std::nullopt},
      {"bytes 1000-4999/5000", 1000, 3999, std::nullopt},
      {"bytes 1000-4999/5000", 1000, std::nullopt, std::nullopt},
      {"bytes 1000-4999/4999", 1000, 4000, std::nullopt},  // end not below size
      {"bytes 1000-999/5000", 1000, 0, std::nullopt},       // start after end
      {"bytes 1000-/5000", 1000, 4000, std::nullopt},
      {"bytes -4999/5000", 1000, 4000, std::nullopt},
      {"bytes 1000-4999", 1000, 4000, std::nullopt},
      {"bytes 1000-4999/5000 ", 1000, 4000, std::nullopt},
      {"bytes 1000 -4999/5000", 1000, 4000, std::nullopt},
      {"bytes 1000-4999/99999999999999999999", 1000, 4000, std::nullopt},
      {"bytes 1000-4999/5000\x01", 1000, 4000, std::nullopt},
      {"", 1000, 4000, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_content_range(c.value, c.offset, c.content_length), c.expected) << '"' << c.value << '"';
}

TEST(TrustedSha256, TakesSixtyFourHexDigitsAndLowersThem) {
  const std::string lower(64, 'a');
  const std::string digits = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  // Length and alphabet are tried apart: 63 and 65 digits fail on size, while 63 digits with a "g"
  // or a blank have the right size and fail on the character.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {digits, digits},
      {std::string(64, 'A'), lower},
      {"0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789ABCDEF", digits},
      {std::string(63, 'a'), std::nullopt},
      {std::string(65, 'a'), std::nullopt},
      {std::string(63, 'a') + "g", std::nullopt},
      {std::string(63, 'a') + " ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(trusted_sha256(value), expected) << value.value_or("(absent)");
}

TEST(VisibleHeader, AValueWithAnInvisibleByteCountsAsAbsent) {
  HttpHead head;
  // The checksum value is 64 bytes long, so its length alone would not give it away; the byte 0xC3
  // makes it absent.
  head.headers = {{"x-archive-executable", "Game/Run Me.exe\t"},
                  {"x-archive-sha256", std::string(63, 'a') + "\xc3"},
                  {"x-other", "line\x7f"}};
  // Asked for in another letter case than stored, and returned with its closing tab, because
  // nothing is trimmed.
  EXPECT_EQ(visible_header(head, "X-Archive-Executable"), "Game/Run Me.exe\t");
  EXPECT_EQ(visible_header(head, "x-archive-sha256"), std::nullopt);
  EXPECT_EQ(visible_header(head, "x-other"), std::nullopt);
  EXPECT_EQ(visible_header(head, "x-missing"), std::nullopt);
}

}  // namespace
}  // namespace ulvara
