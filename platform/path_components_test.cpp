/*
 * Checks the path functions on fixed texts alone, without any file system. Tables hold the
 * containment and relative path cases, mixing Windows and POSIX spellings, and single expectations
 * cover splitting, depth, last names and joining.
 */
#include "platform/path_components.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

struct LiesInCase {
  const char* path;
  const char* folder;
  bool lies_in;
};

// Raw strings keep the backslashes as the functions receive them. The "1.0-old" row guards against
// plain text prefix matching, which would accept it.
TEST(PathComponents, LiesInComparesComponentByComponent) {
  const LiesInCase cases[] = {
      {R"(D:/Games/my-game/1.0/bin/game.exe)", R"(D:\Games\my-game\1.0\)", true},
      {R"(d:\Games\my-game\1.0\game.exe)", R"(D:\Games\my-game\1.0)", true},  // drive in either case
      {R"(D:\Games\my-game\1.0-old\game.exe)", R"(D:\Games\my-game\1.0)", false},
      {R"(D:\Games\My-Game\1.0\game.exe)", R"(D:\Games\my-game\1.0)", false},  // names keep case
      {R"(D:\Games\my-game\1.0)", R"(D:\Games\my-game\1.0)", true},             // itself
      {R"(D:\\Games\.\my-game\\1.0\x.exe)", R"(D:\Games\my-game\1.0)", true},  // runs and "."
      {R"(D:\Other\..\Games\x.exe)", R"(D:\Games)", false},                     // ".." as written
      {R"(\\server\share\g\x.exe)", R"(\\server\share\g)", true},
      {R"(\\server\other\g\x.exe)", R"(\\server\share\g)", false},
      {R"(C:\g\x.exe)", R"(D:\g)", false},
      {R"(/home/u/games/a/1/x.exe)", R"(/home/u/games/a/1/)", true},
      {R"(home/u/x.exe)", R"(/home/u)", false},  // relative is not inside absolute
  };
  // The streamed texts name the failing row, since every row shares this line.
  for (const auto& c : cases) EXPECT_EQ(path_lies_in(c.path, c.folder), c.lies_in) << c.path << " in " << c.folder;
}

TEST(PathComponents, SplitsPrefixRootAndNames) {
  // The doubled slash, the inner "." and the trailing separator add nothing, leaving C:, root, a,
  // b, ".." and c.
  auto parts = path_components(R"(C:\a//b\.\..\c\)");
  ASSERT_EQ(parts.size(), 6u);
  EXPECT_EQ(parts[0].kind, PathComponent::Kind::prefix);
  EXPECT_EQ(parts[0].text, "C:");
  EXPECT_EQ(parts[1].kind, PathComponent::Kind::root);
  EXPECT_EQ(parts[4].kind, PathComponent::Kind::parent);
  EXPECT_EQ(parts[5].text, "c");

  // The leading "." stays and the inner one goes, leaving ".", a and b.
  auto relative = path_components("./a/./b");
  ASSERT_EQ(relative.size(), 3u);
  EXPECT_EQ(relative[0].kind, PathComponent::Kind::current);
}

TEST(PathComponents, DepthAndLastName) {
  // What remains below /g/a is b and x.exe, hence 2; in the next check "ab" is a different
  // component from "a".
  EXPECT_EQ(depth_below("/g/a/b/x.exe", "/g/a"), 2u);
  EXPECT_EQ(depth_below("/g/ab/x.exe", "/g/a"), std::nullopt);
  EXPECT_EQ(last_name(R"(D:\Games\my-game\1.0\)"), "1.0");
  EXPECT_EQ(last_name(R"(D:\)"), std::nullopt);
  EXPECT_EQ(last_name(".."), std::nullopt);
  // A drive without a separator after it still counts, though the path has no root.
  EXPECT_TRUE(has_prefix_or_root(R"(C:game.exe)"));
  EXPECT_TRUE(has_prefix_or_root(R"(\game.exe)"));
  EXPECT_FALSE(has_prefix_or_root(R"(bin\game.exe)"));
  EXPECT_EQ(join_relative("/base", R"(bin\x64\.\game.exe)"), "/base/bin/x64/game.exe");
}

// An empty string means the base itself, while nullopt means the path lies elsewhere, so the two
// results must stay distinct.
TEST(PathComponents, RelativeBelowDropsTheBaseComponents) {
  struct Case {
    const char* path;
    const char* base;
    std::optional<std::string> relative;
  } cases[] = {
      {"/g/s/1.0/bin/Game.exe", "/g/s/1.0", "bin/Game.exe"},
      {R"(D:\Games\s\1.0\bin\Game.exe)", R"(d:\Games\s\1.0\)", "bin/Game.exe"},
      {"/g/s/1.0//./Game.exe", "/g/s/1.0", "Game.exe"},
      {"/g/s/1.0", "/g/s/1.0/", ""},
      {"/g/s/1.0b/Game.exe", "/g/s/1.0", std::nullopt},
      {"/g/S/1.0/Game.exe", "/g/s/1.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(relative_below(c.path, c.base), c.relative) << c.path;
}

}  // namespace
}  // namespace ulvara
