/*
 * Registers a game folder the user already has, on real folders below the fixture's home, and
 * checks what the call leaves on disk and in the installed games list. Success is judged by
 * comparing the copy with the chosen folder; a refusal or failure by comparing snapshots taken
 * before and after the call. Tests driven by a table share one fixture between their rounds, so
 * each round first puts the state back, then arranges its case, then takes the snapshots, and
 * calls register_existing_game last. Disk errors come from failures planted in f.fs, which last
 * until they are cleared.
 */
#include "library/register_game.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "library/folder_tree.h"
#include "records/download_settings.h"
#include "records/game_rules.h"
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

// Maps each path below the root to its content, with "dir" for a folder: a root holding
// 1.0/Game.exe gives {"1.0", "dir"} and {"1.0/Game.exe", "earlier"}. The root itself has no entry.
std::map<std::string, std::string> tree_of(const Path& root) { return testing::tree_snapshot(root); }

// The members are public because the tables' lambdas reach them through a RegisterGameTest&, which
// protected access would refuse from a test's derived class.
class RegisterGameTest : public ::testing::Test {
 public:
  AppFixture f;
  // Members are initialised in the order they are declared: f must stay above the paths built from
  // it, and library_root above target and earlier.
  Path chosen = f.home / "My Games" / "Space Miner";
  Path library_root = f.data() / "games";
  // A game goes to root/slug/version, so request() has to end up here as long as no settings file
  // names another root.
  Path target = library_root / "space-miner" / "2.0";
  // An entry of another slug, which a registration has to keep. Nothing is created at its paths;
  // it exists in the list alone.
  InstalledGame other{"other", "Other", "1", "/games/other/1", "/games/other/1/o.exe"};
  // The same slug in an older version: a successful registration replaces this entry in the list
  // but leaves its folder on disk.
  InstalledGame earlier{"space-miner", "Space Miner", "1.0", (library_root / "space-miner" / "1.0").string(),
                        (library_root / "space-miner" / "1.0" / "Game.exe").string()};

  void SetUp() override {
    write_file(chosen / "bin" / "Game.exe", "game");
    ::chmod((chosen / "bin" / "Game.exe").c_str(), 0755);
    write_file(chosen / "data" / "level.pak", "level");
    // An empty folder, so that a copy which only walked over files would be noticed.
    fs::create_directories(chosen / "saves");
    write_file(library_root / "space-miner" / "1.0" / "Game.exe", "earlier");
    store({earlier, other});
  }

  // The title carries blanks on both sides, so a plain request also exercises the trimming. The
  // executable is given relative to the chosen folder and joined to it here.
  ExistingGame request(std::string executable_below_chosen = "bin/Game.exe") {
    return {"space-miner", "  Space Miner  ", "2.0", chosen.string(), (chosen / executable_below_chosen).string()};
  }
  // ASSERT_TRUE needs a function returning void, and leaves only this function when it fails: the
  // calling test is marked as failed but runs on.
  void store(const std::vector<InstalledGame>& games) { ASSERT_TRUE(save_installed_games(f.app, games)); }
  // The raw bytes, so that even a rewrite with equal entries but other formatting would show as a
  // change.
  std::string list_bytes() { return read_file(f.data() / "installed_games.json"); }
  // Starts from the default settings and changes one field, so the file is complete and valid. The
  // folder itself is not created, which lets a test see whether a registration makes it.
  void set_install_directory(const Path& folder) {
    DownloadSettings settings = default_download_settings();
    settings.installDirectory = folder.string();
    write_file(f.data() / "download-settings.json", download_settings_to_pretty_json(settings));
  }
};

TEST_F(RegisterGameTest, CopiesTheChosenFolderIntoTheLibraryAndReplacesTheSlugsEntry) {
  auto before_chosen = tree_of(chosen);
  auto registered = register_existing_game(f.app, request());
  ASSERT_TRUE(registered) << registered.error();
  InstalledGame expected{"space-miner", "Space Miner", "2.0", target.string(), (target / "bin" / "Game.exe").string()};
  EXPECT_EQ(*registered, expected);
  // The list was {earlier, other}. The slug's old entry goes and the new one is put at the end, so
  // other moves to the front.
  EXPECT_EQ(load_installed_games(f.app).value(), (std::vector<InstalledGame>{other, expected}));
  EXPECT_EQ(tree_of(target), before_chosen);
  EXPECT_EQ(tree_of(chosen), before_chosen);
  // SetUp gave the executable mode 0755; the copy has to keep it.
  EXPECT_TRUE(fs::status(target / "bin" / "Game.exe").permissions() == fs::perms(0755));
  EXPECT_EQ(read_file(library_root / "space-miner" / "1.0" / "Game.exe"), "earlier");  // stays as inactive
}

TEST_F(RegisterGameTest, TheInstallDirectorySettingIsTheRootAndTheExtensionMayBeCapitals) {
  Path root = f.home / "Library";
  set_install_directory(root);
  write_file(chosen / "GAME.EXE", "capitals");
  auto registered = register_existing_game(f.app, request("GAME.EXE"));
  ASSERT_TRUE(registered) << registered.error();
  EXPECT_EQ(registered->installDir, (root / "space-miner" / "2.0").string());
  EXPECT_EQ(registered->executablePath, (root / "space-miner" / "2.0" / "GAME.EXE").string());
  // Reading through the recorded path proves that it leads to the copied file and is not just
  // well-formed text.
  EXPECT_EQ(read_file(registered->executablePath), "capitals");
}

TEST_F(RegisterGameTest, TheNameIsTheTrimmedTitleCutTo120Characters) {
  struct Case {
    std::string title, name;
  };
  // 121 accented letters are 242 bytes and must come out as 120 letters in 240 bytes. A cut at 120
  // bytes would keep only 60 of them.
  std::string long_accented, cut_accented;  // two bytes a character: cut by characters
  for (int i = 0; i < 121; ++i) long_accented += "\u00e9";
  for (int i = 0; i < 120; ++i) cut_accented += "\u00e9";
  // A title of blanks alone is accepted and gives an empty name. The third title is surrounded by
  // an ideographic space and a no-break space, which trimming ASCII blanks alone would leave in
  // place.
  const Case cases[] = {
      {std::string(121, 'x'), std::string(120, 'x')},
      {"   \t ", ""},
      {"\u3000Caf\u00e9 Racer\u00a0", "Caf\u00e9 Racer"},
      {long_accented, cut_accented},
  };
  int round = 0;
  for (const auto& c : cases) {
    ExistingGame game = request();
    // Each round takes a version of its own, 3.0 to 3.3, because a version folder that already
    // exists is refused.
    game.version = "3." + std::to_string(round++);
    game.title = c.title;
    auto registered = register_existing_game(f.app, game);
    ASSERT_TRUE(registered) << registered.error();
    EXPECT_EQ(registered->name, c.name);
  }
}

TEST_F(RegisterGameTest, RefusalsBeforeTheCopyCreateNothing) {
  // These candidates for the executable are made once. The loop resets only the data folder, so
  // they are there in every round and belong to each snapshot of the chosen folder.
  write_file(chosen / "Game.exe2", "x");
  write_file(chosen / "Game.com", "x");
  write_file(chosen / "Game", "x");
  write_file(chosen / ".exe", "x");
  fs::create_directories(chosen / "folder.exe");
  write_file(f.home / "Outside.exe", "outside");
  // By its path this file lies inside the chosen folder, but it resolves to Outside.exe beside it,
  // so comparing the paths as written would let it through.
  fs::create_symlink(f.home / "Outside.exe", chosen / "Linked.exe");
  write_file(f.home / "a-file", "x");

  // The change may alter the request, the disk or both. It runs after the reset and before the
  // snapshots.
  struct Case {
    std::string name;
    std::function<void(ExistingGame&, RegisterGameTest&)> change;
    std::string message;
  };
  const std::string choose = "Choose a Windows .exe located inside the selected game folder.";
  // The folder in the way is named.
  const std::string already = "This game version is already present in the ULVARA library: " + target.string();
  const Case cases[] = {
      {"invalid slug", [](ExistingGame& g, RegisterGameTest&) { g.slug = "../x"; }, kInvalidIdentifierText},
      {"invalid version", [](ExistingGame& g, RegisterGameTest&) { g.version = std::string(81, '1'); },
       kInvalidIdentifierText},
      // Only working folders begin with a point: such a name would be taken for a leftover.
      {"slug of a working folder", [](ExistingGame& g, RegisterGameTest&) { g.slug = ".x.deleting-99999-1"; },
       kInvalidIdentifierText},
      {"version of a working folder", [](ExistingGame& g, RegisterGameTest&) { g.version = ".1.0.previous"; },
       kInvalidIdentifierText},
      {"relative install folder stored by an earlier build",
       [](ExistingGame&, RegisterGameTest& t) {
         write_file(t.f.data() / "download-settings.json",
                    R"({"installDirectory": "games-here", "maxConcurrentDownloads": 2, "preallocateSpace": true})");
       },
       kRelativeInstallDirectoryText},
      {"folder missing",
       [](ExistingGame& g, RegisterGameTest& t) { g.folder = (t.f.home / "absent").string(); },
       "Could not find selected game folder: No such file or directory (os error 2)"},
      {"executable missing", [](ExistingGame& g, RegisterGameTest& t) { g.executable = (t.chosen / "No.exe").string(); },
       "Could not find selected executable: No such file or directory (os error 2)"},
      {"folder is a file",
       [](ExistingGame& g, RegisterGameTest& t) { g.folder = (t.f.home / "a-file").string(); }, choose},
      {"executable is a folder",
       [](ExistingGame& g, RegisterGameTest& t) { g.executable = (t.chosen / "folder.exe").string(); }, choose},
      {"executable outside the folder",
       [](ExistingGame& g, RegisterGameTest& t) { g.executable = (t.f.home / "Outside.exe").string(); }, choose},
      {"executable reached through a link leading out",
       [](ExistingGame& g, RegisterGameTest& t) { g.executable = (t.chosen / "Linked.exe").string(); }, choose},
      {"extension exe2", [](ExistingGame& g, RegisterGameTest& t) { g.executable = (t.chosen / "Game.exe2").string(); },
       choose},
      {"extension com", [](ExistingGame& g, RegisterGameTest& t) { g.executable = (t.chosen / "Game.com").string(); },
       choose},
      {"no extension", [](ExistingGame& g, RegisterGameTest& t) { g.executable = (t.chosen / "Game").string(); },
       choose},
      {"only an extension", [](ExistingGame& g, RegisterGameTest& t) { g.executable = (t.chosen / ".exe").string(); },
       choose},
      {"target folder exists", [](ExistingGame&, RegisterGameTest& t) { fs::create_directories(t.target); },
       already},
      {"target exists as a file", [](ExistingGame&, RegisterGameTest& t) { write_file(t.target, "mine"); },
       already},
      {"target exists as a dangling link",
       [](ExistingGame&, RegisterGameTest& t) {
         fs::create_directories(t.target.parent_path());
         // The link's target does not exist, so a check that follows links would report nothing
         // there. The expected refusal shows that the link itself counts as being in the way.
         fs::create_symlink("nowhere", t.target);
       },
       already},
      {"invalid download settings",
       [](ExistingGame&, RegisterGameTest& t) { write_file(t.f.data() / "download-settings.json", "{}"); },
       "Download settings are invalid: missing field `maxConcurrentDownloads` at line 1 column 2"},
      {"chosen folder is the install root",
       [](ExistingGame& g, RegisterGameTest& t) {
         // The target would be space-miner/2.0 inside the chosen folder, so the copy would be
         // written into the very tree it is reading.
         t.set_install_directory(t.chosen);
         g.executable = (t.chosen / "bin" / "Game.exe").string();
       },
       kChosenFolderHoldsTargetText},
      {"chosen folder holds the install root through a link",
       [](ExistingGame&, RegisterGameTest& t) {
         // The install root reads as home/library-link/not-yet/created but really is
         // saves/not-yet/created inside the chosen folder. Its last two parts do not exist, so the
         // link has to be resolved on the part that does.
         fs::create_directory_symlink(t.chosen / "saves", t.f.home / "library-link");
         t.set_install_directory(t.f.home / "library-link" / "not-yet" / "created");
       },
       kChosenFolderHoldsTargetText},
      {"chosen folder is an ancestor of the application data",
       [](ExistingGame& g, RegisterGameTest& t) {
         // The executable lies directly in the home folder, so the request passes the checks on
         // the executable and is refused only for holding the target. With no settings file, the
         // target is below the data folder, and that is below home.
         write_file(t.f.home / "Game.exe", "x");
         g.folder = t.f.home.path().string();
         g.executable = (t.f.home / "Game.exe").string();
       },
       kChosenFolderHoldsTargetText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the settings, the list and any target a case made, so no round sees the previous
    // one's data. What cases put elsewhere below home stays until the test ends.
    fs::remove_all(f.data());
    write_file(library_root / "space-miner" / "1.0" / "Game.exe", "earlier");
    store({earlier, other});
    ExistingGame game = request();
    c.change(game, *this);
    // Taken after the change, since some cases put something at the target themselves; only what
    // the call does may count as a difference.
    auto before_root = tree_of(library_root);
    auto before_list = list_bytes();
    auto before_chosen = tree_of(chosen);
    EXPECT_EQ(register_existing_game(f.app, game).error(), c.message);
    EXPECT_EQ(tree_of(library_root), before_root);
    EXPECT_EQ(list_bytes(), before_list);
    EXPECT_EQ(tree_of(chosen), before_chosen);
    EXPECT_FALSE(fs::exists(f.home / "Library"));
    // A relative install folder would be created in the current folder of the test process,
    // outside the snapshots, so it is looked for by name.
    EXPECT_FALSE(fs::exists("games-here"));
  }
}

TEST_F(RegisterGameTest, FailuresAfterTheTargetIsCreatedRemoveOnlyTheTarget) {
  struct Case {
    std::string name;
    std::function<void(RegisterGameTest&)> arrange;
    std::string message;
  };
  // The link in the first case leads to the home folder, which contains the chosen folder and so
  // the link again: a copy that followed it would never end.
  const Case cases[] = {
      {"a symbolic link in the chosen folder",
       [](RegisterGameTest& t) { fs::create_directory_symlink(t.f.home.path(), t.chosen / "data" / "home-link"); },
       kSymbolicLinkInTreeText},
      {"a copy failure",
       [](RegisterGameTest& t) {
         // Matched by file name, which the source and its copy share. The file lies one folder
         // down, so part of the copy exists when the error comes.
         t.f.fs.fail(FsOp::copy_file, ENOSPC, [](const Path& p) { return p.filename() == "level.pak"; });
       },
       "Could not copy " + (chosen / "data" / "level.pak").string() + ": " + io_error_text(ENOSPC)},
      {"the list cannot be read",
       [](RegisterGameTest& t) { write_file(t.f.data() / "installed_games.json", "[{}]"); },
       "Installed games list is invalid: missing field `slug` at line 1 column 3"},
      {"the list cannot be saved",
       [](RegisterGameTest& t) {
         // The new list is written to a temporary file and renamed over the old one. Failing the
         // rename keeps the old list, and the copied folder has to be taken away again.
         t.f.fs.fail(FsOp::rename, EIO, testing::is_installed_games_temporary);
       },
       io_error_text(EIO)},
      {"the list's lock cannot be taken",
       [](RegisterGameTest& t) {
         t.f.fs.fail(FsOp::open, EACCES, [](const Path& p) { return p.filename() == "installed_games.json.lock"; });
       },
       io_error_text(EACCES)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before store(), which saves through the same file system: a failed rename left
    // from the previous round would stop the list from being written.
    f.fs.clear();
    fs::remove_all(f.data());
    // The link from the first case would make every later round fail for that reason instead of
    // its own. remove_all deletes a link without entering the folder it leads to.
    fs::remove_all(chosen / "data" / "home-link");
    write_file(library_root / "space-miner" / "1.0" / "Game.exe", "earlier");
    store({earlier, other});
    c.arrange(*this);
    // Read after the arrangement, because one case replaces the list with text that cannot be
    // parsed, and that text must stay as well.
    auto before_list = list_bytes();
    auto before_chosen = tree_of(chosen);
    EXPECT_EQ(register_existing_game(f.app, request()).error(), c.message);
    // symlink_status looks at the path itself, so even a dangling link left at the target would be
    // found.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    // The whole game folder is compared, so a partial copy left under some other name would show
    // up too, not just one at the target.
    EXPECT_EQ(tree_of(library_root / "space-miner"), (std::map<std::string, std::string>{
                                                          {"1.0", "dir"}, {"1.0/Game.exe", "earlier"}}));
    EXPECT_EQ(list_bytes(), before_list);
    EXPECT_EQ(tree_of(chosen), before_chosen);
  }
}

// A first registration that fails leaves no game folder, nor the install root it made; a root
// that was there stays, with the other games in it.
TEST_F(RegisterGameTest, AFailedFirstRegistrationLeavesNothingItMade) {
  struct Case {
    std::string name;
    std::function<void(RegisterGameTest&)> arrange;
    std::string message;
  };
  // Opening a pipe to read waits for a writer, so a copy that treated it as a file would hang
  // rather than fail. The pipe has to be refused by its type.
  const Case cases[] = {
      {"a pipe in the chosen folder",
       [](RegisterGameTest& t) { ASSERT_EQ(::mkfifo((t.chosen / "data" / "pipe").c_str(), 0644), 0); },
       kSpecialFileInTreeText},
      {"a disk that fills during the copy",
       [](RegisterGameTest& t) {
         t.f.fs.fail(FsOp::copy_file, ENOSPC, [](const Path& p) { return p.filename() == "level.pak"; });
       },
       "Could not copy " + (chosen / "data" / "level.pak").string() + ": " + io_error_text(ENOSPC)},
      {"a disk that fills making a folder of the copy",
       [](RegisterGameTest& t) {
         // The folder that fails is the one in the copy, while the message names its source in the
         // chosen folder.
         t.f.fs.fail(FsOp::create_directory, ENOSPC, [](const Path& p) { return p.filename() == "saves"; });
       },
       "Could not copy " + (chosen / "saves").string() + ": " + io_error_text(ENOSPC)},
      {"the list cannot be saved",
       [](RegisterGameTest& t) { t.f.fs.fail(FsOp::rename, EIO, testing::is_installed_games_temporary); },
       io_error_text(EIO)},
  };
  for (const auto& c : cases) {
    // Every failure runs twice: once where the call has to make the install root itself, and once
    // where the root already holds another game.
    for (bool root_there : {false, true}) {
      SCOPED_TRACE(c.name + (root_there ? ", into an existing root" : ", into a root it makes"));
      f.fs.clear();
      fs::remove_all(f.data());
      fs::remove_all(f.home / "Library");
      fs::remove(chosen / "data" / "pipe");
      store({other});
      // Neither Library nor Games exists at this point, so cleaning up means removing both levels
      // and not only the last one.
      set_install_directory(f.home / "Library" / "Games");
      if (root_there) write_file(f.home / "Library" / "Games" / "nova" / "1.0" / "Nova.exe", "nova");
      auto before_library = tree_of(f.home / "Library");
      c.arrange(*this);
      auto before_chosen = tree_of(chosen);
      EXPECT_EQ(register_existing_game(f.app, request()).error(), c.message);
      EXPECT_EQ(tree_of(chosen), before_chosen);
      // Asked separately because a snapshot lists only what is below its root, so an empty Library
      // left behind could look the same as none.
      EXPECT_EQ(fs::exists(f.home / "Library"), root_there);
      EXPECT_EQ(tree_of(f.home / "Library"), before_library);
      EXPECT_EQ(load_installed_games(f.app).value(), std::vector<InstalledGame>{other});
    }
  }
}

// A path goes into the list as UTF-8 text: one that is not valid UTF-8 would be recorded as
// another path. Whether it comes from the environment, the settings or the pick, it is refused
// before anything is made.
TEST_F(RegisterGameTest, APathThatCannotBeRecordedIsRefusedBeforeAnythingIsMade) {
  // The byte E9 opens a three-byte UTF-8 sequence that nothing continues, so the name is invalid.
  // Messages show U+FFFD in its place, which is EF BF BD in UTF-8.
  const std::string invalid = "caf\xE9", shown = "caf\xEF\xBF\xBD";
  auto text = [](const Path& named, const char* advice) {
    return "The folder " + named.string() + " has a name that is not valid UTF-8 and cannot be recorded. " + advice;
  };
  struct Case {
    std::string name;
    std::function<void(ExistingGame&, RegisterGameTest&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"the data folder",
       [&](ExistingGame&, RegisterGameTest& t) {
         // The invalid name is in the parent of the data folder, and the message names that
         // parent, not the full path below it.
         t.f.app.folders.data = t.f.home / invalid / "com.ulvara.launcher";
         fs::create_directories(*t.f.app.folders.data);
       },
       text(f.home / shown, "Rename it or choose another data folder (XDG_DATA_HOME).")},
      {"the chosen folder",
       [&](ExistingGame& g, RegisterGameTest& t) {
         fs::rename(t.chosen, t.f.home / invalid);
         g.folder = (t.f.home / invalid).string();
         g.executable = (t.f.home / invalid / "bin" / "Game.exe").string();
       },
       text(f.home / shown, "Rename it or choose another folder.")},
      {"the chosen folder, reached through a link",
       [&](ExistingGame&, RegisterGameTest& t) {
         // The request still names the old path, which is valid text, but that is now a link to
         // the invalid name. The refusal shows that the resolved path is what gets checked.
         fs::rename(t.chosen, t.f.home / invalid);
         fs::create_directory_symlink(t.f.home / invalid, t.chosen);
       },
       text(f.home / shown, "Rename it or choose another folder.")},
      {"the chosen executable",
       [&](ExistingGame& g, RegisterGameTest& t) {
         write_file(t.chosen / "bin" / (invalid + ".exe"), "exe");
         g.executable = (t.chosen / "bin" / (invalid + ".exe")).string();
       },
       "The file " + (chosen / "bin" / (shown + ".exe")).string() +
           " has a name that is not valid UTF-8 and cannot be recorded. Rename it or choose another file."},
  };
  // Kept before the loop because the first case points the application at another data folder.
  const Path data_folder = f.data();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to the fixture's state.
    f.app.folders.data = data_folder;
    fs::remove(f.data() / "download-settings.json");
    // The link has to go first: a folder cannot be renamed onto a path that a link occupies.
    if (fs::is_symlink(chosen)) fs::remove(chosen);
    // A bin folder below the invalid name means the chosen folder was moved there, and it is moved
    // back. After the data folder case there is none, and the next line deletes what that case
    // made.
    if (fs::exists(f.home / invalid / "bin")) fs::rename(f.home / invalid, chosen);
    fs::remove_all(f.home / invalid);
    fs::remove(chosen / "bin" / (invalid + ".exe"));
    ExistingGame game = request();
    c.change(game, *this);
    // Covers the whole home folder, so the library, the list and the chosen folder are compared at
    // once.
    auto before = tree_of(f.home.path());
    EXPECT_EQ(register_existing_game(f.app, game).error(), c.message);
    EXPECT_EQ(tree_of(f.home.path()), before);
  }
}

TEST_F(RegisterGameTest, FailuresCreatingFoldersNeverRemoveWhatWasThere) {
  // The game folder cannot be created: the parents made so far stay, nothing else happens.
  set_install_directory(f.home / "Library");
  f.fs.fail(FsOp::create_directories, EROFS, [](const Path& p) { return p.filename() == "space-miner"; });
  auto before_list = list_bytes();
  EXPECT_EQ(register_existing_game(f.app, request()).error(), io_error_text(EROFS));
  EXPECT_EQ(list_bytes(), before_list);

  // A target that appears between the check and its creation is somebody else's: untouched.
  f.fs.clear();
  // Without settings the root is the default one again, so the request leads to target.
  fs::remove(f.data() / "download-settings.json");
  write_file(target / "theirs.txt", "theirs");
  // The folder exists from the start, but the failed status hides it from the first check, just as
  // if it had appeared right after. Creating the target then has to notice it, and the clean-up
  // must not delete it.
  f.fs.fail(FsOp::link_status, EIO, [&](const Path& p) { return p == target; });  // unreadable: counts as absent
  EXPECT_EQ(register_existing_game(f.app, request()).error(),
            "This game version is already present in the ULVARA library: " + target.string());
  EXPECT_EQ(read_file(target / "theirs.txt"), "theirs");
  EXPECT_EQ(list_bytes(), before_list);
}

}  // namespace
}  // namespace ulvara
