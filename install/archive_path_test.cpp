/*
 * Runs one table of package entry names through confined_entry_name and compares each answer with
 * the expected one, nullopt standing for a refused name.
 */
#include "install/archive_path.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

TEST(ConfinedEntryName, Table) {
  struct Case {
    std::string name;
    std::optional<std::string> confined;
  };
  // An expected "" is the package's top and differs from nullopt. The names with a NUL give their
  // length (8 + 1 + 4 = 13), since a plain literal would end at the NUL and test "game.exe"
  // instead.
  const Case cases[] = {
      {"game.exe", "game.exe"},
      {"bin/game.exe", "bin/game.exe"},
      {"bin\\game.exe", "bin/game.exe"},
      {"bin//data\\\\x.pak", "bin/data/x.pak"},
      {"./a.txt", "a.txt"},
      {"a/./b.txt", "a/b.txt"},
      {"a/../b.txt", "b.txt"},
      {"bin/../game.exe", "game.exe"},
      {"bin/", "bin"},
      {"bin\\", "bin"},
      {"./", ""},
      {"a/../", ""},
      {"...", "..."},
      {"..a/b..", "..a/b.."},
      {"a:b.txt", std::nullopt},  // "a:" reads as a drive on Windows
      {"x/../c:b.txt", std::nullopt},
      {"x/c:b.txt", "x/c:b.txt"},
      {"bin/../../game.exe", std::nullopt},
      {"../evil.dll", std::nullopt},
      {"..\\evil.dll", std::nullopt},
      {"a/../../evil.dll", std::nullopt},
      {"..", std::nullopt},
      {"/abs.exe", std::nullopt},
      {"\\abs.exe", std::nullopt},
      {"C:\\x.txt", std::nullopt},
      {"C:/x.txt", std::nullopt},
      {"c:x.txt", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"//server/share/x", std::nullopt},
      {std::string("game.exe\0.txt", 13), std::nullopt},
      {std::string("\0", 1), std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"a/..", std::nullopt},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ goes on after a mismatch, so one run shows all the wrong rows, each with its name.
    EXPECT_EQ(confined_entry_name(c.name), c.confined) << c.name;
  }
}

}  // namespace
}  // namespace ulvara
