/*
 * Reads entries from literal JSON and writes one to text, covering the object form, the positional
 * array form, the exact refusal messages and the written member order.
 */
#include "records/software_entry.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

// Reads one entry and then requires the end of the text. The end is checked only after a
// successful read, so a record error stays the one reported.
JsonResult<SoftwareEntry> read_text(std::string_view text) {
  JsonTextReader reader(text);
  auto entry = read_software_entry(reader);
  if (entry) {
    if (auto end = reader.expect_end(); !end) return std::unexpected(end.error());
  }
  return entry;
}

TEST(SoftwareEntryReader, OptionalMembersReadAsEmpty) {
  // Both forms stop after the four required members; the array may be cut short there because the
  // absent tail is optional.
  for (const char* text : {R"({"id":"1","name":"N","version":"V","executablePath":"E"})",
                           R"(["1","N","V","E"])"}) {
    auto entry = read_text(text);
    ASSERT_TRUE(entry) << entry.error().text();
    EXPECT_EQ(*entry, (SoftwareEntry{"1", "N", "V", "E", "", "", "", ""}));
  }
  auto full = read_text(R"(["1","N","V","E","a","p","d","i"])");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->imageUrl, "i");
}

TEST(SoftwareEntryReader, RefusesWithTheReaderMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A missing member is reported at the closing brace, and the first absent one in field order is
  // named: {"name":"N"} is 12 characters long and lacks id first. Optional means absent, not null,
  // so a null price is refused.
  const Case cases[] = {
      {R"({"name":"N"})", "missing field `id` at line 1 column 12"},
      {R"({"id":"1","name":"N","executablePath":"E"})", "missing field `version` at line 1 column 42"},
      {R"({"id":"1","name":"N","version":"V","executablePath":"E","price":null})",
       "invalid type: null, expected a string at line 1 column 68"},
      {R"({"id":"1","description":"a","description":"b"})", "duplicate field `description` at line 1 column 41"},
      {R"(["1","N","V"])", "invalid length 3, expected struct SoftwareEntry with 8 elements at line 1 column 13"},
      {R"(["1","N","V","E","a","p","d","i","x"])", "trailing characters at line 1 column 34"},
      {R"(7)", "invalid type: integer `7`, expected struct SoftwareEntry at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto entry = read_text(c.text);
    ASSERT_FALSE(entry) << c.text;
    EXPECT_EQ(entry.error().text(), c.message) << c.text;
  }
}

TEST(SoftwareEntryWriter, WritesAllEightMembersInOrder) {
  EXPECT_EQ(software_entries_to_json({SoftwareEntry{"1", "N", "V", "E", "", "", "", ""}}),
            R"([{"id":"1","name":"N","version":"V","executablePath":"E","accessEmail":"","price":"","description":"","imageUrl":""}])");
}

}  // namespace
}  // namespace ulvara
