#include "library/uninstall_game.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fmt/format.h>

#include <functional>
#include <set>

#include "records/download_settings.h"
#include "records/list_store.h"
#include "tests/support/app_fixture.h"
#include "tests/support/tree_snapshot.h"

namespace ulvara {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;
using testing::FsOp;
using testing::read_file;
using testing::write_file;

class UninstallGameTest : public ::testing::Test {
 public:
  AppFixture f;
  Path game_folder = f.home / "games" / "space-miner";
  InstalledGame first{"first", "First", "1", (f.home / "games" / "first" / "1").string(),
                      (f.home / "games" / "first" / "1" / "f.exe").string()};
  InstalledGame entry{"space-miner", "Space Miner", "1.2.0", (game_folder / "1.2.0").string(),
                      (game_folder / "1.2.0" / "Game.exe").string()};
  InstalledGame last{"last", "Last", "1", (f.home / "games" / "last" / "1").string(),
                     (f.home / "games" / "last" / "1" / "l.exe").string()};

  // Two versions, a hidden working folder, and links that lead out of the game folder.
  void SetUp() override {
    write_file(game_folder / "1.2.0" / "Game.exe", "exe");
    write_file(game_folder / "1.1.0" / "Game.exe", "old");
    write_file(game_folder / ".1.1.0~restore-temp" / "Game.exe", "partial");
    write_file(f.home / "keep" / "precious.txt", "precious");
    fs::create_directory_symlink(f.home / "keep", game_folder / "1.2.0" / "linked-folder");
    fs::create_symlink(f.home / "keep" / "precious.txt", game_folder / "linked-file");
    InstalledGame stale_twin = entry;  // a hand-edited second entry of the slug
    stale_twin.version = "1.1.0";
    stale_twin.installDir = (game_folder / "1.1.0").string();
    stale_twin.executablePath = (game_folder / "1.1.0" / "Game.exe").string();
    store({first, entry, stale_twin, last});
  }

  void store(const std::vector<InstalledGame>& games) { ASSERT_TRUE(save_installed_games(f.app, games)); }

  // As a user keeps a game on another drive: its folder moved there, a link in its place.
  Path move_behind_link() {
    Path drive = f.home / "other-drive" / "space-miner";
    fs::create_directories(drive.parent_path());
    fs::rename(game_folder, drive);
    fs::create_directory_symlink(drive, game_folder);
    return drive;
  }

  static std::set<std::string> names_in(const Path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }

  std::string list_bytes() { return read_file(f.data() / "installed_games.json"); }
};

TEST_F(UninstallGameTest, DeletesEveryVersionAndForgetsTheSlug) {
  auto left = uninstall_game(f.app, "space-miner", "1.2.0");
  ASSERT_TRUE(left) << left.error();
  EXPECT_EQ(*left, (std::vector<InstalledGame>{first, last}));
  EXPECT_EQ(load_installed_games(f.app).value(), *left);
  EXPECT_FALSE(fs::exists(fs::symlink_status(game_folder)));
  EXPECT_TRUE(fs::is_directory(f.home / "games"));
  EXPECT_EQ(read_file(f.home / "keep" / "precious.txt"), "precious");  // links removed, never followed
}

// Every folder that the list names for the game goes, not only the active entry's: nothing of
// the game stays on disk with nothing naming it.
TEST_F(UninstallGameTest, AGameFolderOfTheSlugUnderAnotherRootGoesToo) {
  Path other_folder = f.home / "other-root" / "space-miner";
  write_file(other_folder / "0.9" / "Game.exe", "older");
  InstalledGame other{"space-miner", "Space Miner", "0.9", (other_folder / "0.9").string(),
                      (other_folder / "0.9" / "Game.exe").string()};
  store({first, entry, last, other});
  auto left = uninstall_game(f.app, "space-miner", "1.2.0");
  ASSERT_TRUE(left) << left.error();
  EXPECT_EQ(*left, (std::vector<InstalledGame>{first, last}));
  EXPECT_FALSE(fs::exists(game_folder));
  EXPECT_FALSE(fs::exists(other_folder));
  EXPECT_TRUE(fs::is_empty(f.home / "other-root")) << "a working folder was left";
}

// A game kept on another drive through a link: the versions that the list records for it there
// and their working folders go through the link; whatever else the folder there holds stays,
// also folders named as a version could be, and with it the link, as the user made it.
TEST_F(UninstallGameTest, ALinkedGameFolderLosesItsRecordedVersionsAndKeepsTheUsersOwnThings) {
  Path drive = move_behind_link();
  const std::set<std::string> users_own{"notes.txt", "My Saves", "Saves", "mods", "screenshots", "2024", ".git",
                                        "1.1.5",  // a version folder that the list does not record
                                        ".1.3.0~installing-1-2"};  // an operation of no recorded version
  for (const std::string& name : users_own) write_file(name.ends_with(".txt") ? drive / name : drive / name / "kept", name);
  fs::create_directory_symlink(f.home / "keep", drive / "0.9");  // a link is no version folder
  write_file(drive / ".1.2.0~installing-1-2" / "Game.exe", "staged");
  auto left = uninstall_game(f.app, "space-miner", "1.2.0");
  ASSERT_TRUE(left) << left.error();
  EXPECT_EQ(*left, (std::vector<InstalledGame>{first, last}));
  EXPECT_EQ(load_installed_games(f.app).value(), *left);
  std::set<std::string> kept = users_own;
  kept.insert({"0.9", "linked-file"});
  EXPECT_EQ(names_in(drive), kept);
  for (const std::string& name : users_own)
    EXPECT_EQ(read_file(name.ends_with(".txt") ? drive / name : drive / name / "kept"), name);
  EXPECT_EQ(read_file(f.home / "keep" / "precious.txt"), "precious");
  EXPECT_EQ(fs::read_symlink(game_folder), drive);
  EXPECT_EQ(names_in(f.home / "games"), (std::set<std::string>{"space-miner"}));
}

// Once the folder the link leads to holds nothing but the game's, the link goes too; that folder
// stays, empty: the launcher did not make it there. Through a chain of links, only the game
// folder's own link goes.
TEST_F(UninstallGameTest, ALinkedGameFolderGoesOnceItsFolderIsEmpty) {
  for (bool chain : {false, true}) {
    SCOPED_TRACE(chain ? "a chain of links" : "one link");
    fs::remove(game_folder / "linked-file");
    Path drive = move_behind_link();
    if (chain) {
      fs::remove(game_folder);
      fs::create_directory_symlink(drive, f.home / "hop");
      fs::create_directory_symlink(f.home / "hop", game_folder);
    }
    auto left = uninstall_game(f.app, "space-miner", "1.2.0");
    ASSERT_TRUE(left) << left.error();
    EXPECT_EQ(load_installed_games(f.app).value(), (std::vector<InstalledGame>{first, last}));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(drive)));
    EXPECT_EQ(names_in(drive), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(fs::symlink_status(game_folder)));
    EXPECT_EQ(names_in(f.home / "games"), std::set<std::string>{});
    EXPECT_EQ(fs::exists(fs::symlink_status(f.home / "hop")), chain);
    if (chain) fs::remove(f.home / "hop");
    fs::remove(drive);
    SetUp();
  }
}

// The same folder named by two entries, through a link and as itself: both go, in either order.
TEST_F(UninstallGameTest, AFolderReachedByALinkAndByItsOwnPathGoes) {
  for (bool link_first : {true, false}) {
    SCOPED_TRACE(link_first ? "the link's entry first" : "the folder's entry first");
    Path drive = move_behind_link();
    InstalledGame direct{"space-miner", "Space Miner", "1.1.0", (drive / "1.1.0").string(),
                         (drive / "1.1.0" / "Game.exe").string()};
    const std::vector<InstalledGame> list = link_first ? std::vector<InstalledGame>{first, entry, direct, last}
                                                       : std::vector<InstalledGame>{first, direct, entry, last};
    store(list);
    auto left = uninstall_game(f.app, "space-miner", list[1].version);
    ASSERT_TRUE(left) << left.error();
    EXPECT_EQ(*left, (std::vector<InstalledGame>{first, last}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(game_folder)));
    EXPECT_EQ(names_in(f.home / "games"), std::set<std::string>{});
    EXPECT_EQ(names_in(f.home / "other-drive"), std::set<std::string>{});
    SetUp();
  }
}

// Where a version folder there might be the user's own, nothing is deleted and the entry stays.
// Where a version folder there might be the user's own, or emptying it would reach the user's
// files, the launcher's data or other games, nothing is deleted and the entry stays.
TEST_F(UninstallGameTest, ALinkToAFolderNotTheGamesOwnIsRefused) {
  MapEnvironment environment;
  struct Case {
    std::string name;
    Path drive;        // where the game's folder goes
    Path link_folder;  // where the game folder's link stands, in its root
    std::function<void(UninstallGameTest&, const Path& drive)> arrange = {};
  };
  Path drive = f.home / "other-drive" / "space-miner";
  const Case cases[] = {
      {"a folder of another name", f.home / "other-drive" / "Games", game_folder},
      // The library itself lies in that folder, so the library would be one of its "versions".
      {"a folder that holds the library", f.home / "space-miner", f.home / "space-miner" / "library" / "space-miner"},
      {"the home folder", drive, game_folder,
       [&](UninstallGameTest&, const Path& d) { environment.set("HOME", d.string()); }},
      {"a folder that holds the home folder", drive, game_folder,
       [&](UninstallGameTest&, const Path& d) { environment.set("HOME", (d / "user").string()); }},
      {"a folder that holds the data folder", drive, game_folder,
       [](UninstallGameTest& t, const Path& d) {
         t.f.app.folders.data = d / "launcher-data";
         write_file(t.f.data() / "game-folders.lock", "");
       }},
      {"a folder that holds the settings' install root", drive, game_folder,
       [](UninstallGameTest& t, const Path& d) {
         DownloadSettings settings = default_download_settings();
         settings.installDirectory = (d / "Library").string();
         write_file(t.f.data() / "download-settings.json", download_settings_to_pretty_json(settings));
       }},
      {"a folder that holds another game's root", drive, game_folder,
       [](UninstallGameTest& t, const Path& d) {
         t.first.installDir = (d / "more" / "first" / "1").string();
         t.first.executablePath = t.first.installDir + "/f.exe";
       }},
  };
  const InstalledGame original = entry, original_first = first;
  const Path original_data = f.data();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    environment = MapEnvironment();
    f.app.environment = &environment;
    fs::create_directories(c.drive.parent_path());
    fs::rename(game_folder, c.drive);
    fs::create_directories(c.link_folder.parent_path());
    fs::create_directory_symlink(c.drive, c.link_folder);
    if (c.arrange) c.arrange(*this, c.drive);
    entry.installDir = (c.link_folder / "1.2.0").string();
    entry.executablePath = (c.link_folder / "1.2.0" / "Game.exe").string();
    store({first, entry, last});
    std::string before = list_bytes();
    auto tree = testing::tree_snapshot(c.drive);
    auto refused = uninstall_game(f.app, "space-miner", "1.2.0");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              fmt::format("Could not remove the managed game folder: it is a link to {}, which is not this game's own "
                          "folder",
                          fs::canonical(c.drive).string()));
    EXPECT_EQ(list_bytes(), before);
    EXPECT_EQ(testing::tree_snapshot(c.drive), tree);
    EXPECT_TRUE(fs::is_symlink(c.link_folder));
    fs::remove(c.link_folder);
    fs::rename(c.drive, game_folder);
    for (const char* made : {"launcher-data", "user", "Library", "more"}) fs::remove_all(game_folder / made);
    fs::remove(original_data / "download-settings.json");
    f.app.folders.data = original_data;
    entry = original;
    first = original_first;
  }
}

// An install root named as a game, replaced by a link to the default games folder: the games
// there are other games, recorded and kept.
TEST_F(UninstallGameTest, ALinkToTheDefaultGamesFolderIsRefused) {
  Path library = f.data() / "games";
  write_file(library / "star" / "1.0" / "s.exe", "star");
  write_file(library / "nova" / "2.0" / "n.exe", "nova");
  Path root = f.home / "R";
  InstalledGame games_game{"games", "Games", "1.0", (root / "games" / "1.0").string(),
                           (root / "games" / "1.0" / "g.exe").string()};
  fs::create_directories(root);
  fs::create_directory_symlink(library, root / "games");
  write_file(library / "1.0" / "g.exe", "games");
  store({games_game});
  auto tree = testing::tree_snapshot(library);
  std::string before = list_bytes();
  EXPECT_EQ(uninstall_game(f.app, "games", "1.0").error(),
            fmt::format("Could not remove the managed game folder: it is a link to {}, which is not this game's own "
                        "folder",
                        fs::canonical(library).string()));
  EXPECT_EQ(testing::tree_snapshot(library), tree);
  EXPECT_EQ(list_bytes(), before);
}

TEST_F(UninstallGameTest, RefusalsChangeNothing) {
  struct Case {
    std::string name;
    std::string slug, version;
    std::function<void(UninstallGameTest&)> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"invalid slug", "space miner", "1.2.0", [](UninstallGameTest&) {}, "Invalid game identifier or version."},
      {"invalid version", "space-miner", "..", [](UninstallGameTest&) {}, "Invalid game identifier or version."},
      {"unreadable list", "space-miner", "1.2.0",
       [](UninstallGameTest& t) { write_file(t.f.data() / "installed_games.json", "[] []"); },
       "Installed games list is invalid: trailing characters at line 1 column 4"},
      {"unknown slug", "absent", "1.2.0", [](UninstallGameTest&) {}, "This installed game version was not found."},
      {"installed but inactive version", "space-miner", "1.0.9",
       [](UninstallGameTest& t) { write_file(t.game_folder / "1.0.9" / "Game.exe", "x"); },
       "This installed game version was not found."},
      {"entry outside the managed layout", "space-miner", "1.2.0",
       [](UninstallGameTest& t) {
         t.entry.installDir = (t.f.home / "keep" / "1.2.0").string();
         t.entry.executablePath = t.entry.installDir + "/Game.exe";
         t.store({t.entry});
       },
       "The saved installation path does not match ULVARA's managed game folder."},
      {"installation folder with no parent", "space-miner", "1.2.0",
       [](UninstallGameTest& t) {
         t.entry.installDir = "/";
         t.entry.executablePath = "/Game.exe";
         t.store({t.entry});
       },
       "Invalid installation folder."},
      {"relative installation folder", "space-miner", "1.2.0",
       [](UninstallGameTest& t) {
         t.entry.installDir = "space-miner/1.2.0";
         t.entry.executablePath = "space-miner/1.2.0/Game.exe";
         t.store({t.entry});
       },
       "Invalid installation folder."},
      {"windows installation folder", "space-miner", "1.2.0",
       [](UninstallGameTest& t) {
         t.entry.installDir = "C:\\Games\\space-miner\\1.2.0";
         t.entry.executablePath = "C:\\Games\\space-miner\\1.2.0\\Game.exe";
         t.store({t.entry});
       },
       "Invalid installation folder."},
  };
  const InstalledGame original = entry;
  const std::string original_list = list_bytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    entry = original;
    write_file(f.data() / "installed_games.json", original_list);
    c.arrange(*this);
    std::string before = list_bytes();
    EXPECT_EQ(uninstall_game(f.app, c.slug, c.version).error(), c.message);
    EXPECT_EQ(list_bytes(), before);
    EXPECT_EQ(read_file(game_folder / "1.2.0" / "Game.exe"), "exe");
  }
}

TEST_F(UninstallGameTest, AFolderDeletedByHandKeepsTheEntry) {
  fs::remove_all(game_folder);
  std::string before = list_bytes();
  EXPECT_EQ(uninstall_game(f.app, "space-miner", "1.2.0").error(), "The installation folder no longer exists.");
  EXPECT_EQ(list_bytes(), before);
  // So does a link to a folder that is gone (a drive not plugged in).
  fs::create_directory_symlink(f.home / "other-drive" / "space-miner", game_folder);
  EXPECT_EQ(uninstall_game(f.app, "space-miner", "1.2.0").error(), "The installation folder no longer exists.");
  EXPECT_EQ(list_bytes(), before);
  EXPECT_TRUE(fs::is_symlink(game_folder));
}

// The game folder leaves its place in one rename before the list forgets the game, so that
// no failure or crash leaves a recorded game on a half-deleted folder.
TEST_F(UninstallGameTest, FailuresBeforeTheListForgetsTheGameKeepItWhole) {
  std::string before = list_bytes();
  f.fs.fail(FsOp::rename_no_replace, EACCES, [&](const Path& p) { return p == game_folder; });
  EXPECT_EQ(uninstall_game(f.app, "space-miner", "1.2.0").error(),
            "Could not remove the managed game folder: Permission denied (os error 13)");
  EXPECT_EQ(list_bytes(), before);
  EXPECT_EQ(read_file(game_folder / "1.2.0" / "Game.exe"), "exe");

  f.fs.clear();
  f.fs.fail(FsOp::rename, ENOSPC, testing::is_installed_games_temporary);
  EXPECT_EQ(uninstall_game(f.app, "space-miner", "1.2.0").error(), io_error_text(ENOSPC));
  EXPECT_EQ(list_bytes(), before);  // the folder is back in its place, the entry stays
  EXPECT_EQ(read_file(game_folder / "1.2.0" / "Game.exe"), "exe");
  EXPECT_EQ(read_file(game_folder / "1.1.0" / "Game.exe"), "old");
}

TEST_F(UninstallGameTest, ADeletionThatFailsAfterTheListForgotTheGameLeavesANamedFolder) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a game folder that is a link" : "a game folder");
    if (linked) move_behind_link();
    f.fs.fail(FsOp::remove_file, EACCES, [](const Path& p) { return p.filename() == "Game.exe"; });
    auto failed = uninstall_game(f.app, "space-miner", "1.2.0");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Could not remove the managed game folder: Permission denied (os error 13)");
    EXPECT_EQ(load_installed_games(f.app).value(), (std::vector<InstalledGame>{first, last}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(game_folder)));
    // What is left carries the uninstallation's name (the link, for a linked game folder), which
    // the recovery pass finishes.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(f.home / "games")) left.push_back(e.path().filename().string());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".space-miner~uninstalling-")) << left[0];
    EXPECT_EQ(fs::is_symlink(f.home / "games" / left[0]), linked);
    f.fs.clear();
    fs::remove_all(f.home / "games");
    fs::remove_all(f.home / "other-drive");
    SetUp();
  }
}

// Another process that may write in the root (a shared root) puts a link to the user's own
// files in the game folder's place, or in its aside name's: nothing is deleted through it.
TEST_F(UninstallGameTest, ALinkSwappedAfterItsCheckLeadsNowhere) {
  struct Case {
    std::string name;
    bool before_rename;  // else while the list is saved
    std::string message;  // when the game stays
    bool forgotten;
  };
  const Case cases[] = {
      {"between the check and the rename", true,
       fmt::format("Could not remove the managed game folder: the link {} was replaced while it was checked; nothing "
                   "was deleted",
                   game_folder.string()),
       false},
      {"between the rename and the deletion", false, "", true},
  };
  Path home = f.home / "home";
  const Case* active = nullptr;
  bool swapped = false;
  auto swap_in_home = [&](const Path& place) {
    if (std::exchange(swapped, true)) return;
    fs::create_directory_symlink(home, f.home / "games" / "new");
    fs::rename(f.home / "games" / "new", place);
  };
  f.fs.on_call(FsOp::rename_no_replace, [&](const Path& p) { return active && active->before_rename && p == game_folder; },
               swap_in_home);
  f.fs.on_call(FsOp::rename, testing::is_installed_games_temporary, [&](const Path&) {
    if (!active || active->before_rename) return;
    for (const auto& e : fs::directory_iterator(f.home / "games"))
      if (e.path().filename().string().starts_with(".space-miner~uninstalling-")) swap_in_home(e.path());
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Path drive = move_behind_link();
    write_file(home / "1.2.0" / "thesis.odt", "thesis");  // named as the recorded version
    write_file(home / "Documents" / "letter.odt", "letter");
    auto home_tree = testing::tree_snapshot(home);
    std::string before = list_bytes();
    swapped = false;
    active = &c;
    auto refused = uninstall_game(f.app, "space-miner", "1.2.0");
    ASSERT_FALSE(refused);
    ASSERT_TRUE(swapped);
    if (c.forgotten) {
      EXPECT_NE(refused.error().find(fmt::format("the link {}", (f.home / "games").string())), std::string::npos)
          << refused.error();
      EXPECT_NE(refused.error().find("was replaced after it was checked"), std::string::npos) << refused.error();
      EXPECT_EQ(load_installed_games(f.app).value(), (std::vector<InstalledGame>{first, last}));
    } else {
      EXPECT_EQ(refused.error(), c.message);
      EXPECT_EQ(list_bytes(), before);
      EXPECT_EQ(read_file(drive / "1.2.0" / "Game.exe"), "exe");
      EXPECT_EQ(fs::read_symlink(game_folder), home);  // put back as it was found
    }
    EXPECT_EQ(testing::tree_snapshot(home), home_tree);
    active = nullptr;
    fs::remove_all(f.home / "games");
    fs::remove_all(f.home / "other-drive");
    fs::remove_all(home);
    store({first, entry, last});
    SetUp();
  }
}

// A folder mounted inside a version folder (another file system, or a bind mount of the same
// one) is never entered: what it shows stays, and the failure names it.
TEST_F(UninstallGameTest, AFolderMountedInsideAVersionStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a folder needs root";
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a game folder that is a link" : "a game folder");
    Path source = f.home / "home";
    write_file(source / "Documents" / "thesis.odt", "thesis");
    Path versions = linked ? move_behind_link() : game_folder;
    Path cloud = versions / "1.2.0" / "cloud";
    fs::create_directories(cloud);
    if (::mount(source.c_str(), cloud.c_str(), nullptr, MS_BIND, nullptr) != 0) GTEST_SKIP() << "mount failed";
    auto failed = uninstall_game(f.app, "space-miner", "1.2.0");
    // Wherever the deletion left it, the mount goes with the test.
    for (const Path& root : {f.home / "games", f.home / "other-drive"})
      if (fs::exists(root))
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
          if (it->path().filename() == "cloud") {
            EXPECT_EQ(::umount2(it->path().c_str(), MNT_DETACH), 0);
            break;
          }
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Could not remove the managed game folder: ")) << failed.error();
    EXPECT_NE(failed.error().find("/cloud is another file system mounted in the folder"), std::string::npos)
        << failed.error();
    EXPECT_EQ(read_file(source / "Documents" / "thesis.odt"), "thesis");
    fs::remove_all(f.home / "games");
    fs::remove_all(f.home / "other-drive");
    fs::remove_all(source);
    SetUp();
  }
}

}  // namespace
}  // namespace ulvara
