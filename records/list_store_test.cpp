/*
 * Runs the list functions on the fixture's data folder and compares file bytes, error texts and
 * loaded records exactly. The store tests write raw text or save a list, then load it through
 * f.app; faults armed in f.fs make a chosen operation fail with a given errno, and clear() disarms
 * them. A load that cannot read or parse its file must report an error, because a caller that took
 * it for an empty list would save that list over the user's records. The find, remove and presence
 * helpers work on lists built in memory.
 */
#include "records/list_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "tests/support/app_fixture.h"
#include "tests/support/result_matchers.h"

namespace ulvara {
namespace {

using testing::AppFixture;
using testing::FailsWith;
using testing::FsOp;
using testing::read_file;
using testing::write_file;

// Both paths derive from slug and version: game("a") gives installDir /games/a/1.0 and
// executablePath /games/a/1.0/game.exe. Nothing is created there, and saving and loading do not
// need the files to exist.
InstalledGame game(std::string slug, std::string version = "1.0") {
  std::string dir = "/games/" + slug + "/" + version;
  return {slug, "Game " + slug, version, dir, dir + "/game.exe"};
}

class ListStoreTest : public ::testing::Test {
 protected:
  AppFixture f;
  Path list_file() { return f.data() / "installed_games.json"; }
};

TEST_F(ListStoreTest, MissingFileIsAnEmptyListAndCreatesOnlyTheFolder) {
  auto games = load_installed_games(f.app);
  ASSERT_TRUE(games) << games.error();
  EXPECT_TRUE(games->empty());
  EXPECT_TRUE(std::filesystem::is_directory(f.data()));
  EXPECT_FALSE(std::filesystem::exists(list_file()));
}

TEST_F(ListStoreTest, UnknownDataFolderFailsEveryOperation) {
  f.app.folders.data.reset();
  EXPECT_EQ(load_installed_games(f.app).error(), "unknown path");
  EXPECT_EQ(save_software_entries(f.app, {}).error(), "unknown path");
}

TEST_F(ListStoreTest, MalformedFilesAreErrorsNeverEmptyLists) {
  struct Case {
    std::string contents;
    std::string message;
  };
  const Case cases[] = {
      {"", "Installed games list is invalid: EOF while parsing a value at line 1 column 0"},
      {" \n ", "Installed games list is invalid: EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF[]", "Installed games list is invalid: expected value at line 1 column 1"},
      {"[] x", "Installed games list is invalid: trailing characters at line 1 column 4"},
      {"{}", "Installed games list is invalid: invalid type: map, expected a sequence at line 1 column 0"},
      {"[1]", "Installed games list is invalid: invalid type: integer `1`, expected struct InstalledGame at line 1 column 2"},
      {"[\xFF]", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    write_file(list_file(), c.contents);
    auto games = load_installed_games(f.app);
    ASSERT_FALSE(games) << c.contents;
    EXPECT_EQ(games.error(), c.message);
    EXPECT_EQ(read_file(list_file()), c.contents);  // nothing rewritten
  }
}

TEST_F(ListStoreTest, UnreadableFileIsAnErrorNotAnEmptyList) {
  write_file(list_file(), "[]");
  // The file holds a valid empty list, so the error can come only from the armed fault.
  f.fs.fail(FsOp::read_file, EACCES);
  auto games = load_installed_games(f.app);
  ASSERT_FALSE(games);
  EXPECT_EQ(games.error(), "Permission denied (os error 13)");
}

TEST_F(ListStoreTest, WhitespaceAfterListIsAccepted) {
  write_file(list_file(), "[]  \r\n\t");
  auto games = load_installed_games(f.app);
  ASSERT_TRUE(games);
  EXPECT_TRUE(games->empty());
}

TEST_F(ListStoreTest, SavesExactBytesAndReadsThemBack) {
  // An empty list is two bytes; a filled one is indented by two spaces per level and has no
  // newline after the closing bracket.
  ASSERT_TRUE(save_installed_games(f.app, {}));
  EXPECT_EQ(read_file(list_file()), "[]");

  std::vector<InstalledGame> games{game("a"), game("b", "2")};
  ASSERT_TRUE(save_installed_games(f.app, games));
  EXPECT_EQ(read_file(list_file()),
            "[\n  {\n    \"slug\": \"a\",\n    \"name\": \"Game a\",\n    \"version\": \"1.0\",\n"
            "    \"installDir\": \"/games/a/1.0\",\n    \"executablePath\": \"/games/a/1.0/game.exe\"\n  },\n"
            "  {\n    \"slug\": \"b\",\n    \"name\": \"Game b\",\n    \"version\": \"2\",\n"
            "    \"installDir\": \"/games/b/2\",\n    \"executablePath\": \"/games/b/2/game.exe\"\n  }\n]");
  EXPECT_FALSE(std::filesystem::exists(f.data() / "installed_games.json.tmp"));
  EXPECT_EQ(load_installed_games(f.app).value(), games);
}

TEST_F(ListStoreTest, FailedWriteOrRenameLeavesTheOldListIntact) {
  ASSERT_TRUE(save_installed_games(f.app, {game("old")}));
  std::string before = read_file(list_file());

  // The rename is the last step: the new text is already in the temporary file, while the list
  // still holds the bytes kept in `before`.
  f.fs.fail(FsOp::rename, EIO);
  auto saved = save_installed_games(f.app, {game("new")});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Input/output error (os error 5)");
  EXPECT_EQ(read_file(list_file()), before);

  f.fs.clear();
  // This time the temporary file cannot be written, so the save stops before the rename and the
  // list is again untouched.
  f.fs.fail(FsOp::write_file, ENOSPC);
  EXPECT_EQ(save_installed_games(f.app, {game("new")}).error(), "No space left on device (os error 28)");
  EXPECT_EQ(read_file(list_file()), before);

  // A temporary file left behind by a failed save is simply overwritten.
  f.fs.clear();
  write_file(f.data() / "installed_games.json.tmp", "garbage");
  ASSERT_TRUE(save_installed_games(f.app, {game("new")}));
  EXPECT_EQ(load_installed_games(f.app).value(), std::vector<InstalledGame>{game("new")});
}

TEST_F(ListStoreTest, ConcurrentLoadChangeSaveLosesNoUpdate) {
  constexpr int kPerThread = 25;
  auto add_games = [&](std::string prefix) {
    for (int i = 0; i < kPerThread; ++i) {
      // The lock must be taken before the load and outlive the save. Otherwise both threads could
      // read the same n games, append one each and write n + 1, losing an entry. It is released at
      // the end of each pass; being not reentrant, it could not be taken again while still held.
      auto lock = lock_installed_games(f.app);
      ASSERT_TRUE(lock) << lock.error();
      auto games = load_installed_games(f.app);
      ASSERT_TRUE(games) << games.error();
      games->push_back(game(prefix + std::to_string(i)));
      ASSERT_TRUE(save_installed_games(f.app, *games));
    }
  };
  std::thread a(add_games, "a"), b(add_games, "b");
  a.join();
  b.join();
  EXPECT_EQ(load_installed_games(f.app).value().size(), 2u * kPerThread);
}

TEST_F(ListStoreTest, SoftwareListUsesItsOwnFileAndMessage) {
  write_file(f.data() / "library.json", "[{}]");
  EXPECT_EQ(load_software_entries(f.app).error(), "Library data is invalid: missing field `id` at line 1 column 3");
  std::vector<SoftwareEntry> entries{{"1", "N", "V", "E", "a", "p", "d", "i"}};
  ASSERT_TRUE(save_software_entries(f.app, entries));
  EXPECT_EQ(load_software_entries(f.app).value(), entries);
  EXPECT_FALSE(std::filesystem::exists(f.data() / "library.json.tmp"));
}

// The system reads a path up to its first NUL: a stored path holding one names another file
// (Play would start the path cut short), so the list is invalid, as a command argument would be.
TEST_F(ListStoreTest, AStoredPathHoldingANulMakesTheListInvalid) {
  const std::string reason = "the path holds a NUL character, which no file or folder name can hold";
  auto entry = [](const std::string& install_dir, const std::string& executable) {
    return R"({"slug":"a","name":"A","version":"1","installDir":")" + install_dir + R"(","executablePath":")" +
           executable + R"("})";
  };
  write_file(list_file(), "[" + entry("/g/a/1", "/g/a/1/G.exe") + "," +
                              entry("/g/a/1", "/g/a/1/Game.exe\\u0000 --evil-flag") + "]");
  EXPECT_THAT(load_installed_games(f.app),
              FailsWith("Installed games list is invalid: `executablePath` of entry 2: " + reason));
  write_file(list_file(), "[" + entry("/g/a\\u0000/1", "/g/a/1/G.exe") + "]");
  EXPECT_THAT(load_installed_games(f.app),
              FailsWith("Installed games list is invalid: `installDir` of entry 1: " + reason));
  write_file(f.data() / "library.json", R"([{"id":"1","name":"N","version":"V","executablePath":"/t\u0000.exe"}])");
  EXPECT_THAT(load_software_entries(f.app),
              FailsWith("Library data is invalid: `executablePath` of entry 1: " + reason));
}

TEST(ListOperations, FindAndRemove) {
  // Slug a stands on both sides of b: a find by slug alone returns the first in list order,
  // version 1, while a remove drops both. Case matters, so A finds nothing.
  std::vector<InstalledGame> games{game("a", "1"), game("b"), game("a", "2")};
  EXPECT_EQ(find_game_by_slug(games, "a")->version, "1");
  EXPECT_EQ(find_game_by_slug_and_version(games, "a", "2")->version, "2");
  EXPECT_EQ(find_game_by_slug(games, "A"), nullptr);
  remove_games_with_slug(games, "a");
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].slug, "b");
}

TEST_F(ListStoreTest, KeepPresentGamesDropsMissingAndStrayExecutables) {
  Path root = f.home / "games";
  write_file(root / "a/1/game.exe", "x");
  write_file(root / "outside.exe", "x");
  std::filesystem::create_directories(root / "c/1/dir.exe");
  std::filesystem::create_directories(root / "p/1");
  // Asserted, because without the pipe entry p would be dropped merely as missing. A pipe exists
  // and is no folder, so a presence test that checked just those two things would keep it.
  ASSERT_EQ(::mkfifo((root / "p/1/pipe.exe").c_str(), 0644), 0);
  // Entry s names an existing file and an existing folder, so it fails on containment alone; b, c
  // and p lie in their installDir and fail on the file test.
  std::vector<InstalledGame> games{
      {"a", "A", "1", (root / "a/1").string(), (root / "a/1/game.exe").string()},
      {"b", "B", "1", (root / "b/1").string(), (root / "b/1/game.exe").string()},     // deleted
      {"s", "S", "1", (root / "a/1").string(), (root / "outside.exe").string()},      // outside installDir
      {"c", "C", "1", (root / "c/1").string(), (root / "c/1/dir.exe").string()},      // a folder
      {"p", "P", "1", (root / "p/1").string(), (root / "p/1/pipe.exe").string()},     // a named pipe
  };
  auto kept = keep_present_games(f.fs, games);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].slug, "a");
}

}  // namespace
}  // namespace ulvara
