/*
 * Checks the identifier rules and the managed-folder rule with tables of inputs, each paired with
 * the expected verdict or error text. No folder is created: the installations are plain texts, so
 * Windows and Unix forms can be tested side by side. A last check looks at the paths returned on
 * success.
 */
#include "records/game_rules.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

TEST(GameIdentifier, Rule) {
  // The length limit is tested on both sides, with 80 and 81 characters. The text with a zero byte
  // is given its length, since a plain literal would end at "a".
  const std::pair<std::string, bool> cases[] = {
      {"a", true},   {std::string(80, 'x'), true}, {"...", true},      {".beta", true}, {"1.0-rc_2", true},
      {"1.0.", true}, {"", false},                  {std::string(81, 'x'), false},
      {".", false},  {"..", false},                 {"a b", false},    {"a/b", false},  {"a\\b", false},
      {"c:", false}, {"caf\xC3\xA9", false},         {std::string("a\0b", 3), false},
  };
  for (const auto& [text, ok] : cases) {
    auto result = validate_game_identifier(text);
    EXPECT_EQ(result.has_value(), ok) << text;
    if (!ok) {
      EXPECT_EQ(result.error(), "Invalid game identifier or version.");
    }
    // A new folder's name passes the same rule, unless it begins with a point.
    EXPECT_EQ(validate_new_game_identifier(text).has_value(), ok && !text.starts_with('.')) << text;
  }
  // These consist of permitted characters and pass the general rule; the leading point alone makes
  // them unfit for a new folder.
  for (const char* text : {".1.0.previous", ".x.deleting-99999-1", ".demo.uninstalling-99999-1", ".1.0.restore-temp"})
    EXPECT_FALSE(validate_new_game_identifier(text)) << text;
}

TEST(ManagedInstall, Rule) {
  constexpr const char* kMismatch = "The saved installation path does not match ULVARA's managed game folder.";
  struct Case {
    InstalledGame game;
    const char* error;  // nullptr: passes
  };
  // The passing cases show that a trailing separator, mixed slashes, the letter case of the drive
  // and an executable path equal to the folder are accepted. The failing ones show that the slug
  // is compared with its letter case and that "1.0-old" does not count as lying in "1.0". A bare
  // "1.0" has the right last name but no parent to match the slug.
  const Case cases[] = {
      {{"my-game", "N", "1.0", R"(D:\Games\my-game\1.0\)", "D:/Games/my-game/1.0/bin/game.exe"}, nullptr},
      {{"my-game", "N", "1.0", R"(D:\Games\my-game\1.0)", R"(d:\Games\my-game\1.0\game.exe)"}, nullptr},
      {{"my-game", "N", "1.0", R"(D:\Games\my-game\1.0)", R"(D:\Games\my-game\1.0)"}, nullptr},
      {{"my-game", "N", "1.0", "/home/u/games/my-game/1.0", "/home/u/games/my-game/1.0/g.exe"}, nullptr},
      {{"my-game", "N", "1.0", R"(D:\Games\My-Game\1.0)", R"(D:\Games\My-Game\1.0\g.exe)"}, kMismatch},
      {{"my-game", "N", "1.0", R"(D:\Games\my-game\1.0)", R"(D:\Games\my-game\1.0-old\g.exe)"}, kMismatch},
      {{"my-game", "N", "1.0", R"(D:\Games\my-game\2.0)", R"(D:\Games\my-game\2.0\g.exe)"}, kMismatch},
      {{"my-game", "N", "1.0", "1.0", R"(1.0\g.exe)"}, kMismatch},
      {{"my-game", "N", "1.0", R"(D:\Games\my-game\..)", R"(D:\Games\my-game\..\g.exe)"}, kMismatch},
      {{"my-game", "N", "1.0", R"(D:\)", R"(D:\g.exe)"}, "Invalid installation folder."},
      {{"my-game", "N", "1.0", "", "g.exe"}, "Invalid installation folder."},
      {{"my-game", "N", "1.0", "C:", "C:g.exe"}, "Invalid installation folder."},
      {{"..", "N", "1.0", R"(D:\Games\..\1.0)", R"(D:\Games\..\1.0\g.exe)"}, "Invalid game identifier or version."},
      {{"ok", "N", "bad version", R"(D:\ok\bad version)", R"(D:\ok\bad version\g.exe)"}, "Invalid game identifier or version."},
  };
  for (const auto& c : cases) {
    auto paths = resolve_managed_install(c.game);
    if (c.error) {
      ASSERT_FALSE(paths) << c.game.installDir;
      EXPECT_EQ(paths.error(), c.error) << c.game.installDir;
    } else {
      EXPECT_TRUE(paths) << c.game.installDir << ": " << paths.error();
    }
  }
  // The stored folder ends in a separator and the executable uses forward slashes. Both returned
  // folders must come back without a trailing separator and otherwise as written.
  auto paths = resolve_managed_install({"my-game", "N", "1.0", R"(D:\Games\my-game\1.0\)", "D:/Games/my-game/1.0/g.exe"});
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->game_folder.native(), R"(D:\Games\my-game)");
  EXPECT_EQ(paths->version_folder.native(), R"(D:\Games\my-game\1.0)");
}

}  // namespace
}  // namespace ulvara
