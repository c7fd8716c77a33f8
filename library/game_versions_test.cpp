/*
 * Tests the version report and the switch of the active version on real folders, with faults
 * injected through the fixture's file system. SetUp builds one game folder holding versions and
 * look-alikes, and saves a list of two games. The table tests bring faults and list back to a
 * known state for each case, let the case arrange its trouble, and then compare the error text and
 * the bytes of the list. The last test runs the switch against a second writer of the list.
 */
#include "library/game_versions.h"

#include <gtest/gtest.h>

#include <thread>

#include "records/list_store.h"
#include "tests/support/app_fixture.h"

namespace ulvara {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;
using testing::FsOp;
using testing::read_file;
using testing::write_file;

// The members are public because the arrange callbacks reach them through a GameVersionsTest
// reference. They are written inside classes derived from this one, where protected members could
// not be used through a reference to the base.
class GameVersionsTest : public ::testing::Test {
 public:
  AppFixture f;
  // Built from f, and the entries below from this path, so the order of these members matters.
  Path game_folder = f.home / "games" / "space-miner";
  InstalledGame entry{"space-miner", "Space Miner", "1.1", (game_folder / "1.1").string(),
                      (game_folder / "1.1" / "bin" / "Game.exe").string()};
  InstalledGame other{"other", "Other", "2", (f.home / "games" / "other" / "2").string(),
                      (f.home / "games" / "other" / "2" / "o.exe").string()};

  // Version folders 1.0, 1.1, 10.0 and 9.0 with known sizes, and things that are no versions.
  void SetUp() override {
    // The files in the game folder differ in size, so a wrong total hints at which one was left
    // out or counted by mistake.
    write_file(game_folder / "1.0" / "Game.exe", std::string(100, 'a'));
    write_file(game_folder / "1.0" / "Tools" / "Setup.exe", std::string(20, 'a'));
    write_file(game_folder / "1.1" / "bin" / "Game.exe", std::string(11, 'b'));
    write_file(game_folder / "10.0" / "Game.exe", std::string(1000, 'c'));
    write_file(game_folder / "9.0" / "Game.exe", std::string(9, 'd'));
    write_file(game_folder / "notes.txt", std::string(5, 'n'));                       // a file
    write_file(game_folder / "bad name" / "Game.exe", std::string(7, 'x'));           // outside the rule
    write_file(game_folder / std::string(81, 'v') / "Game.exe", std::string(3, 'x'));  // too long a name
    write_file(f.home / "elsewhere" / "big.bin", std::string(50000, 'z'));
    // The name 2.0 would pass as a version, so only the kind of the entry keeps it out. Following
    // the link would add 50,000 bytes to the total.
    fs::create_directory_symlink(f.home / "elsewhere", game_folder / "2.0");  // a link, never a version
    // The entry under test stands second, so code that simply took the first one would be noticed.
    store({other, entry});
  }

  // A failed ASSERT returns from this function only; the calling test goes on.
  void store(const std::vector<InstalledGame>& games) { ASSERT_TRUE(save_installed_games(f.app, games)); }
  std::string list_bytes() { return read_file(f.data() / "installed_games.json"); }
  // The row expected for a version folder. Its path is built from game_folder, not from the
  // entry's installDir.
  GameVersionInfo version(const std::string& name, uint64_t size, bool active = false) {
    return {name, (game_folder / name).string(), size, active};
  }
};

TEST_F(GameVersionsTest, LibraryInfoMeasuresTheGameAndListsItsVersionFolders) {
  // A fixed figure, since the real free space would differ between machines and runs.
  f.fs.set_free_space(123456789);
  std::string before = list_bytes();
  auto info = get_game_library_info(f.app, "space-miner");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->sizeBytes, 100u + 20u + 11u + 1000u + 9u + 5u + 7u + 3u);  // everything but the link
  EXPECT_EQ(info->freeBytes, 123456789u);
  // The order is that of the text, not of the numbers: 10.0 comes before 9.0 because the character
  // 1 sorts before 9.
  EXPECT_EQ(info->versions, (std::vector<GameVersionInfo>{version("1.0", 120), version("1.1", 11, true),
                                                          version("10.0", 1000), version("9.0", 9)}));
  // Asking for the report must not rewrite the list.
  EXPECT_EQ(list_bytes(), before);
}

// The stages build on one another: files added and changes made to entry stay for the stages after
// them, while injected faults are cleared in between.
TEST_F(GameVersionsTest, LibraryInfoEdgeCasesOfTheFolders) {
  f.fs.set_free_space(42);
  // Working folders of an install or a restore follow the identifier rule but are never listed:
  // a user could otherwise "use" a half-extracted version.
  write_file(game_folder / ".1.2~restore-temp" / "Game.exe", "r");
  write_file(game_folder / ".1.3~installing-4312-1700000000123456789000" / "Game.exe", "i");
  // An unreadable version folder is listed with size 0.
  f.fs.fail(FsOp::list_directory_with_status, EACCES, [&](const Path& p) { return p == game_folder / "9.0"; });
  // installDir written with a trailing separator still names the active folder.
  entry.installDir = (game_folder / "1.1").string() + "/";
  store({entry});
  auto info = get_game_library_info(f.app, "space-miner");
  ASSERT_FALSE(info) << "measuring the whole game folder meets the unreadable folder too";
  // The injected error comes back as it is, and no partial report takes its place.
  EXPECT_EQ(info.error(), io_error_text(EACCES));

  f.fs.clear();
  f.fs.fail(FsOp::list_directory_with_status, EACCES, [&](const Path& p) { return p == game_folder / "9.0"; },
            /*after=*/1);  // the whole-folder walk passes, the version's own walk fails
  info = get_game_library_info(f.app, "space-miner");
  ASSERT_TRUE(info) << info.error();
  // Only the size of 9.0 drops, from 9 to 0; the folder itself stays in the report.
  EXPECT_EQ(info->versions, (std::vector<GameVersionInfo>{version("1.0", 120), version("1.1", 11, true),
                                                          version("10.0", 1000), version("9.0", 0)}));

  // No version is active when installDir names a folder that is gone.
  f.fs.clear();
  // The path still fits the managed layout, so the entry resolves although its folder does not
  // exist, and the comparison with the listed folders finds no match.
  entry.installDir = (game_folder / "0.9").string();
  entry.version = "0.9";
  entry.executablePath = entry.installDir + "/Game.exe";
  store({entry});
  info = get_game_library_info(f.app, "space-miner");
  ASSERT_TRUE(info);
  for (const auto& v : info->versions) EXPECT_FALSE(v.active) << v.version;

  // A game folder that vanished: size 0, the free space, no versions, and no failure.
  fs::remove_all(game_folder);
  f.fs.set_free_space(42);
  info = get_game_library_info(f.app, "space-miner");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->sizeBytes, 0u);
  EXPECT_EQ(info->freeBytes, 42u);
  EXPECT_TRUE(info->versions.empty());
}

TEST_F(GameVersionsTest, LibraryInfoFailures) {
  // arrange runs after the list has been saved, so it can damage the file or arm a fault that
  // saving would otherwise have met.
  struct Case {
    std::string name;
    std::string slug;
    std::function<void(GameVersionsTest&)> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"slug of 81 characters, refused before the list is read", std::string(81, 's'),
       [](GameVersionsTest& t) { write_file(t.f.data() / "installed_games.json", "broken"); },
       "Invalid game identifier or version."},
      {"slug with a separator", "space-miner/..", [](GameVersionsTest&) {}, "Invalid game identifier or version."},
      {"unreadable list", "space-miner",
       [](GameVersionsTest& t) { write_file(t.f.data() / "installed_games.json", "[1]"); },
       "Installed games list is invalid: invalid type: integer `1`, expected struct InstalledGame at line 1 column 2"},
      {"not installed", "absent", [](GameVersionsTest&) {}, "Game not found in the installed library."},
      {"entry outside the managed layout", "space-miner",
       [](GameVersionsTest& t) {
         // The slug folder in the path no longer agrees with the entry's slug, which is what the
         // layout check compares.
         t.entry.installDir = (t.f.home / "games" / "wrong-slug" / "1.1").string();
         t.entry.executablePath = t.entry.installDir + "/Game.exe";
         t.store({t.entry});
       },
       "The saved installation path does not match ULVARA's managed game folder."},
      {"measuring the game folder fails", "space-miner",
       [](GameVersionsTest& t) {
         // The size walk uses list_directory_with_status, while the version listing uses
         // list_directory. That is how this case and the last one can fail two different steps on
         // the same folder.
         t.f.fs.fail(FsOp::list_directory_with_status, EIO, [&](const Path& p) { return p == t.game_folder; });
       },
       io_error_text(EIO)},
      {"free space query fails", "space-miner",
       [](GameVersionsTest& t) { t.f.fs.fail(FsOp::free_space, ENOSYS); }, io_error_text(ENOSYS)},
      {"listing the game folder fails", "space-miner",
       [](GameVersionsTest& t) {
         t.f.fs.fail(FsOp::list_directory, EACCES, [&](const Path& p) { return p == t.game_folder; });
       },
       io_error_text(EACCES)},
  };
  // One case rewrites entry, so each round starts again from this copy.
  const InstalledGame original = entry;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.fs.clear();
    entry = original;
    store({other, entry});
    c.arrange(*this);
    // Taken after arrange, which may itself have changed the list; only a change made by the call
    // under test counts.
    std::string before = list_bytes();
    EXPECT_EQ(get_game_library_info(f.app, c.slug).error(), c.message);
    EXPECT_EQ(list_bytes(), before);
  }
}

TEST_F(GameVersionsTest, ActivationPointsTheEntryAtTheShallowestExecutableInPlace) {
  // A game after the entry as well, so that an entry moved to the end of the list would be
  // noticed.
  InstalledGame last{"last", "Last", "1", (f.home / "games" / "last" / "1").string(),
                     (f.home / "games" / "last" / "1" / "l.exe").string()};
  store({other, entry, last});
  auto activated = activate_game_version(f.app, "space-miner", "1.0");
  ASSERT_TRUE(activated) << activated.error();
  // Version 1.0 also holds Tools/Setup.exe, one level deeper, which must lose to Game.exe. The
  // display name is carried over unchanged.
  InstalledGame expected{"space-miner", "Space Miner", "1.0", (game_folder / "1.0").string(),
                         (game_folder / "1.0" / "Game.exe").string()};
  EXPECT_EQ(*activated, expected);
  EXPECT_EQ(load_installed_games(f.app).value(), (std::vector<InstalledGame>{other, expected, last}));
}

TEST_F(GameVersionsTest, ActivationChoosesTheExecutableAfreshByDepthThenName) {
  // files replace the contents of version 1.1, and chosen is the one expected in the entry.
  struct Case {
    std::string name;
    std::vector<std::string> files;  // below the version folder
    std::string chosen;
  };
  // At equal depth paths are compared part by part: a/z.exe beats x/b.exe because a sorts before
  // x, whatever the file names are. Capitals sort first, so B.exe comes before both a.EXE and
  // b.exe.
  const Case cases[] = {
      {"shallowest wins", {"Tools/Setup.exe", "deep/er/a.exe", "Zed.exe"}, "Zed.exe"},
      {"equal depth: component order, capitals first", {"b.exe", "B.exe", "a.EXE"}, "B.exe"},
      {"equal depth in folders", {"x/b.exe", "a/z.exe"}, "a/z.exe"},
      {"already active, declared executable replaced", {"bin/Game.exe", "Launcher.exe"}, "Launcher.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, bin/Game.exe from SetUp or files of the case before would join the choice.
    fs::remove_all(game_folder / "1.1");
    for (const auto& file : c.files) write_file(game_folder / "1.1" / file, "exe");
    // The saved entry names bin/Game.exe each time. In the last case that file exists and is still
    // replaced, as Launcher.exe lies one level higher.
    store({entry});
    auto activated = activate_game_version(f.app, "space-miner", "1.1");
    ASSERT_TRUE(activated) << activated.error();
    EXPECT_EQ(activated->executablePath, (game_folder / "1.1" / c.chosen).string());
    // What is returned and what is saved must be the same entry.
    EXPECT_EQ(load_installed_games(f.app).value(), std::vector<InstalledGame>{*activated});
  }
}

TEST_F(GameVersionsTest, ActivationRefusalsLeaveTheListUntouched) {
  // These folders are added here and not in SetUp, where they would appear in the expected version
  // lists.
  write_file(game_folder / "3.0" / "readme.txt", "no executable at any depth");
  write_file(game_folder / "4.0", "a file named like a version");
  write_file(game_folder / "6.0" / "Star\xE9.exe", "its only executable, named in Latin-1");
  struct Case {
    std::string name;
    std::string slug, version;
    std::function<void(GameVersionsTest&)> arrange;
    std::string message;
  };
  // The link 2.0 gets past the check for a folder and is refused only at the search, as its target
  // holds nothing but big.bin. The last three cases fail the walk, the saving and the lock in
  // turn.
  const Case cases[] = {
      {"invalid slug", "space miner", "1.0", [](GameVersionsTest&) {}, "Invalid game identifier or version."},
      {"invalid version", "space-miner", "..", [](GameVersionsTest&) {}, "Invalid game identifier or version."},
      {"version that climbs", "space-miner", "../other", [](GameVersionsTest&) {},
       "Invalid game identifier or version."},
      {"not installed", "absent", "1.0", [](GameVersionsTest&) {}, "Game not found in the installed library."},
      {"version folder missing", "space-miner", "5.0", [](GameVersionsTest&) {}, "That version is not installed."},
      {"version is a file", "space-miner", "4.0", [](GameVersionsTest&) {}, "That version is not installed."},
      {"version is a link", "space-miner", "2.0", [](GameVersionsTest&) {},
       "No Windows executable was found in that version."},
      {"no executable", "space-miner", "3.0", [](GameVersionsTest&) {},
       "No Windows executable was found in that version."},
      {"executable whose name is not UTF-8", "space-miner", "6.0", [](GameVersionsTest&) {},
       "The file " + (game_folder / "6.0" / "Star\xEF\xBF\xBD.exe").string() +
           " has a name that is not valid UTF-8 and cannot be recorded. Rename it."},
      {"executable walk fails", "space-miner", "1.0",
       [](GameVersionsTest& t) { t.f.fs.fail(FsOp::list_directory, EIO); }, io_error_text(EIO)},
      {"saving fails", "space-miner", "1.0",
       [](GameVersionsTest& t) { t.f.fs.fail(FsOp::rename, ENOSPC); }, io_error_text(ENOSPC)},
      {"lock cannot be taken", "space-miner", "1.0",
       [](GameVersionsTest& t) { t.f.fs.fail(FsOp::open, EMFILE); }, io_error_text(EMFILE)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The faults go first: a rename or open fault left over from the case before could make
    // store() fail.
    f.fs.clear();
    store({other, entry});
    c.arrange(*this);
    std::string before = list_bytes();
    // The switch is asked for 1.0 in the fault cases while 1.1 is active, so a list written in
    // spite of the error would differ.
    EXPECT_EQ(activate_game_version(f.app, c.slug, c.version).error(), c.message);
    EXPECT_EQ(list_bytes(), before);
  }
}

// Both sides read the whole list, change it and write it back. Unless each holds the lock across
// all three steps, one could save an old copy over the other's change.
TEST_F(GameVersionsTest, ActivationLosesNoChangeOfAConcurrentWriter) {
  constexpr int kRounds = 20;
  std::thread writer([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Held to the end of the round, so that it covers the load, the change and the save
      // together.
      auto lock = lock_installed_games(f.app);
      ASSERT_TRUE(lock) << lock.error();
      auto games = load_installed_games(f.app);
      ASSERT_TRUE(games) << games.error();
      // These paths need not exist, because a switch resolves only the entry it was asked for.
      games->push_back({"added" + std::to_string(i), "A", "1", "/g/a/1", "/g/a/1/a.exe"});
      ASSERT_TRUE(save_installed_games(f.app, *games));
    }
  });
  // Alternates between 1.1 and 1.0, so that nearly every round has a real change to save.
  for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(activate_game_version(f.app, "space-miner", i % 2 ? "1.0" : "1.1"));
  writer.join();
  // Two games from SetUp and 20 added ones make 22; a lost update would leave fewer.
  EXPECT_EQ(load_installed_games(f.app).value().size(), 2u + kRounds);
}

}  // namespace
}  // namespace ulvara
