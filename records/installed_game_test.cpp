/*
 * Pins down the JSON forms of the installed-game record and of the library information, byte for
 * byte. The reading tests go through read_text, which treats anything behind the record as an
 * error, and compare with kGame or with the complete error text including its position. The
 * writing tests compare compact, pretty and parsed-value output, and one round trip joins the two
 * directions.
 */
#include "records/installed_game.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

// read_installed_game stops after the record, so the end check is added here. Without it a second
// value behind the record would go unnoticed.
JsonResult<InstalledGame> read_text(std::string_view text) {
  JsonTextReader reader(text);
  auto game = read_installed_game(reader);
  if (game) {
    if (auto end = reader.expect_end(); !end) return std::unexpected(end.error());
  }
  return game;
}

const InstalledGame kGame{"my-game", "My Game", "1.0", R"(C:\Games\my-game\1.0)", R"(C:\Games\my-game\1.0\game.exe)"};

TEST(InstalledGameReader, ReadsObjectAndArrayForms) {
  // The last text is the array form, where the position and not a key decides which member a
  // string belongs to.
  const char* accepted[] = {
      R"({"slug":"my-game","name":"My Game","version":"1.0","installDir":"C:\\Games\\my-game\\1.0","executablePath":"C:\\Games\\my-game\\1.0\\game.exe"})",
      // Extra members of any kind are dropped; key order does not matter.
      R"({"sizeBytes":0,"executablePath":"C:\\Games\\my-game\\1.0\\game.exe","extra":{"a":[1,{"b":null}]},"installDir":"C:\\Games\\my-game\\1.0","version":"1.0","name":"My Game","slug":"my-game"})",
      // An escaped letter still matches the key.
      R"({"sl\u0075g":"my-game","name":"My Game","version":"1.0","installDir":"C:\\Games\\my-game\\1.0","executablePath":"C:\\Games\\my-game\\1.0\\game.exe"})",
      R"(["my-game","My Game","1.0","C:\\Games\\my-game\\1.0","C:\\Games\\my-game\\1.0\\game.exe"])",
  };
  for (const char* text : accepted) {
    auto game = read_text(text);
    ASSERT_TRUE(game) << text << ": " << game.error().text();
    EXPECT_EQ(*game, kGame);
  }
}

TEST(InstalledGameReader, RefusesWithTheReaderMessages) {
  struct Case {
    const char* text;
    const char* message;
  };
  // A column is the number of bytes of the line read so far, counting the character complained
  // about. The first text is 50 bytes long and the missing member is noticed after its closing
  // brace, hence column 50; the duplicate key is noticed right after the key, at 12 + 6 = 18. The
  // first text also lacks "version", but "name" is declared earlier and is the one reported.
  // "InstallDir" counts as an unknown key, because letter case matters.
  const Case cases[] = {
      {R"({"slug":"a","executablePath":"x","installDir":"d"})", "missing field `name` at line 1 column 50"},
      {R"({"slug":"a","slug":"a"})", "duplicate field `slug` at line 1 column 18"},
      {R"({"slug":"a","InstallDir":"d","name":"n","version":"v","executablePath":"x"})",
       "missing field `installDir` at line 1 column 75"},
      {R"({"slug":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"slug":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"(["a","b","c","d"])", "invalid length 4, expected struct InstalledGame with 5 elements at line 1 column 17"},
      {R"(["a","b","c","d","e","f"])", "trailing characters at line 1 column 22"},
      {R"(["a","b","c","d","e",])", "trailing comma at line 1 column 22"},
      {R"("text")", "invalid type: string \"text\", expected struct InstalledGame at line 1 column 6"},
      {R"(true)", "invalid type: boolean `true`, expected struct InstalledGame at line 1 column 4"},
      {R"({"slug":"a")", "EOF while parsing an object at line 1 column 11"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\n  {\n\"slug\" 1}", "expected `:` at line 3 column 8"},
  };
  for (const auto& c : cases) {
    auto game = read_text(c.text);
    ASSERT_FALSE(game) << c.text;
    EXPECT_EQ(game.error().text(), c.message) << c.text;
  }
}

// A parsed array has a known size, so six elements give a length error, where the text reader
// stops at the sixth with "trailing characters".
TEST(InstalledGameReader, FromValueHasNoPositionAndCountsLongArrays) {
  auto too_long = installed_game_from_value(nlohmann::json::array({"a", "b", "c", "d", "e", "f"}));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().text(), "invalid length 6, expected fewer elements in array");

  auto not_record = installed_game_from_value(nlohmann::json(3.5));
  ASSERT_FALSE(not_record);
  EXPECT_EQ(not_record.error().text(), "invalid type: floating point `3.5`, expected struct InstalledGame");

  // The braces make an object because each inner pair begins with a string.
  auto missing = installed_game_from_value(nlohmann::json{{"slug", "a"}, {"version", "1"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "missing field `name`");

  // The parsed object has its keys in another order than the record, so this also shows that
  // reading goes by key.
  EXPECT_EQ(installed_game_from_value(installed_game_to_value(kGame)), kGame);
}

TEST(InstalledGameWriter, CompactPrettyAndValueForms) {
  // The name mixes what must be escaped (line break, quotation mark, control byte) with what must
  // not (a two-byte UTF-8 letter and "/"). The expected text is split around that letter because a
  // raw literal would keep "\xC3" as four characters.
  InstalledGame game{"g", "Line\nTwo \"q\" \x01 \xC3\xA9/", "1", R"(C:\G\g\1)", R"(C:\G\g\1\g.exe)"};
  EXPECT_EQ(installed_game_to_json(game),
            R"({"slug":"g","name":"Line\nTwo \"q\" \u0001 )" "\xC3\xA9" R"(/","version":"1","installDir":"C:\\G\\g\\1","executablePath":"C:\\G\\g\\1\\g.exe"})");

  // Written inside an array to show the indentation growing by two spaces per level. There is no
  // line break at the end.
  JsonWriter pretty(JsonWriter::pretty);
  pretty.begin_array();
  write_installed_game(pretty, kGame);
  pretty.end_array();
  EXPECT_EQ(pretty.take(),
            "[\n  {\n    \"slug\": \"my-game\",\n    \"name\": \"My Game\",\n    \"version\": \"1.0\",\n"
            "    \"installDir\": \"C:\\\\Games\\\\my-game\\\\1.0\",\n"
            "    \"executablePath\": \"C:\\\\Games\\\\my-game\\\\1.0\\\\game.exe\"\n  }\n]");

  // The same record with sorted keys: "executablePath" comes first and "version" last.
  EXPECT_EQ(installed_game_to_value(kGame).dump(),
            R"({"executablePath":"C:\\Games\\my-game\\1.0\\game.exe","installDir":"C:\\Games\\my-game\\1.0","name":"My Game","slug":"my-game","version":"1.0"})");
}

TEST(GameLibraryInfoWriter, CompactForm) {
  GameLibraryInfo empty;
  EXPECT_EQ(game_library_info_to_json(empty), R"({"sizeBytes":0,"freeBytes":0,"versions":[]})");
  // The size is the largest 64-bit unsigned number, 2^64 - 1. It must appear with all its digits,
  // not as a negative or rounded number.
  GameLibraryInfo info{18446744073709551615ull, 5, {{"1.0", "/g/a/1.0", 3, true}, {"2.0", "/g/a/2.0", 0, false}}};
  EXPECT_EQ(game_library_info_to_json(info),
            R"({"sizeBytes":18446744073709551615,"freeBytes":5,"versions":[{"version":"1.0","path":"/g/a/1.0","sizeBytes":3,"active":true},{"version":"2.0","path":"/g/a/2.0","sizeBytes":0,"active":false}]})");
}

}  // namespace
}  // namespace ulvara
