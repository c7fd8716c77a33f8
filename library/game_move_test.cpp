/*
 * Checks how an installed game is moved to another install root, on real files below the fixture's
 * home, with faults, sizes and free space injected through its file system. The tests pin down an
 * order: check the request, make the destination root, check the space, copy, rename the old
 * folder aside, save the list, delete the old folder. A failure up to the saving of the list must
 * undo the move; after it, the copy is the game. Tests compare with snapshots taken when
 * MoveFixture is built, so one that changes the game folder or the list on purpose renews them
 * before expect_unchanged().
 */
#include "library/game_move.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "library/folder_checks.h"
#include "records/list_store.h"
#include "records/size_text.h"
#include "tests/support/app_fixture.h"
#include "tests/support/game_files.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/result_matchers.h"

namespace ulvara {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;
using testing::FailsWith;
using testing::tree_snapshot;
using testing::FsOp;
using testing::GameFileContents;
using testing::read_file;
using testing::Succeeds;
using testing::write_file;
using testing::write_game_files;

// A game with three versions, the middle one active, between two other games in the list.
struct MoveFixture : AppFixture {
  // Members are initialised in this order, after the base: game_folder builds on games and both
  // path roots build on home, so no line can move above what it uses.
  Path games = home / "games";
  Path destination = home / "other-drive";
  Path game_folder = games / "space-miner";
  InstalledGame first, game, last;
  // The state that a refused or undone move must leave behind, compared in expect_unchanged().
  GameFileContents files_before;
  std::string list_before;

  MoveFixture() {
    first = write_game_files(games, "first", "1");
    // The returned entry is dropped here and for 2.0, so those versions lie on disk without being
    // listed. Refusals relies on this when it asks for 1.0 and expects it not to be found.
    write_game_files(games, "space-miner", "1.0", {{"Game.exe", "v1.0"}});
    game = write_game_files(games, "space-miner", "1.1", {{"bin/Game.exe", "v1.1"}, {"data/a.dat", "a"}});
    write_game_files(games, "space-miner", "2.0", {{"Game.exe", "v2.0"}});
    // A copy that went only from file to file would lose this folder, as it holds nothing.
    fs::create_directories(game_folder / "1.1" / "empty");
    last = write_game_files(games, "last", "1");
    EXPECT_TRUE(save_installed_games(app, {first, game, last}));
    // Both are taken after the last write; earlier, the fixture's own setup would count as a
    // change.
    files_before = tree_snapshot(game_folder);
    list_before = list_text();
  }
  std::string list_text() { return read_file(data() / "installed_games.json"); }
  // An unreadable list reads as an empty one, so a comparison with the expected entries fails in
  // the ordinary way.
  std::vector<InstalledGame> stored() { return load_installed_games(app).value_or(std::vector<InstalledGame>{}); }
  Result<InstalledGame> move(const Path& root) { return move_game_install(app, "space-miner", "1.1", root.string()); }
  // The entry expected after a move to root: slug, name and version stay and both paths change.
  // With root /r they become /r/space-miner/1.1 and /r/space-miner/1.1/bin/Game.exe.
  InstalledGame moved_entry(const Path& root) {
    return {"space-miner", game.name, "1.1", (root / "space-miner/1.1").string(),
            (root / "space-miner/1.1/bin/Game.exe").string()};
  }
  // Nothing was moved: the old folder, the list and the destination are as they were.
  void expect_unchanged(const std::string& what) {
    EXPECT_EQ(tree_snapshot(game_folder), files_before) << what;
    EXPECT_EQ(list_text(), list_before) << what;
    // Looks only below the fixture's own destination; a test that moves to another root has to
    // check that root itself.
    EXPECT_FALSE(fs::exists(destination / "space-miner")) << what;
  }
};

// "games-here" would be created in the launcher's working folder and recorded as written:
// uninstall and move could then never find the game again.
TEST(GameMove, ARelativeDestinationIsRefusedBeforeAnythingIsTouched) {
  MoveFixture f;
  // The third root is relative too: on a POSIX system only a leading slash makes a path absolute,
  // and the backslash is an ordinary character.
  for (const char* root : {"games-here", "games-here/deeper", "C:\\Games"}) {
    EXPECT_THAT(f.move(root), FailsWith(kRelativeDestinationText)) << root;
    f.expect_unchanged(root);
    // Resolved against the working folder of the test process, which is where such a root would
    // have led.
    EXPECT_FALSE(fs::exists("games-here")) << root;
  }
}

// A destination that is not valid UTF-8 would be recorded as another path: the game could not
// be found again.
TEST(GameMove, ADestinationThatCannotBeRecordedIsRefusedBeforeAnythingIsTouched) {
  MoveFixture f;
  // The byte E9 opens a longer UTF-8 sequence, which the slash after it breaks off. The message
  // shows U+FFFD in its place, as the bytes EF BF BD, and names the path only as far as the bad
  // folder, without Games.
  EXPECT_THAT(f.move((f.home / "caf\xE9" / "Games").string()),
              FailsWith("The folder " + (f.home / "caf\xEF\xBF\xBD").string() +
                        " has a name that is not valid UTF-8 and cannot be recorded. "
                        "Rename it or choose another folder."));
  f.expect_unchanged("not UTF-8");
  EXPECT_FALSE(fs::exists(f.home / "caf\xE9"));
}

TEST(GameMove, MovesEveryVersionAndKeepsTheEntrysPlace) {
  MoveFixture f;
  // Several levels are missing, so the move has to create the chain and not just the last folder.
  Path root = f.destination / "not" / "there" / "yet";
  auto moved = f.move(root);
  ASSERT_THAT(moved, Succeeds());
  EXPECT_EQ(*moved, f.moved_entry(root));
  // The order counts in this comparison: the entry is replaced where it stood, not removed and
  // appended.
  EXPECT_EQ(f.stored(), (std::vector<InstalledGame>{f.first, f.moved_entry(root), f.last}));
  // Compares the whole game folder, so the unlisted versions 1.0 and 2.0 must have come along with
  // 1.1.
  EXPECT_EQ(tree_snapshot(root / "space-miner"), f.files_before);
  EXPECT_FALSE(fs::exists(f.game_folder));
  // A neighbour in the same install root must survive the removal of the old folder.
  EXPECT_TRUE(fs::exists(f.first.executablePath));
}

// The folder in the way is named.
std::string in_the_way(const Path& root) {
  return "A folder for this game already exists at the destination: " + (root / "space-miner").string();
}

// A game kept on another drive through a link: the moved version leaves that drive through the
// link; the user's files there and the other version that the list records there stay, with the
// link that leads to them.
TEST(GameMove, AVersionLeavesALinkedGameFolderAndTheRestStays) {
  MoveFixture f;
  Path drive = f.home / "drive" / "space-miner";
  fs::create_directories(drive.parent_path());
  // The folder goes to the drive and a link takes its old place, so the recorded paths still
  // resolve, now through the link.
  fs::rename(f.game_folder, drive);
  fs::create_directory_symlink(drive, f.game_folder);
  write_file(drive / "notes.txt", "mine");
  write_file(drive / "Saves" / "slot1", "save");
  // A second entry with the same slug. The move has to pick its entry by slug and version
  // together, and this one still needs its files behind the link.
  InstalledGame older{"space-miner", f.game.name, "1.0", (f.game_folder / "1.0").string(),
                      (f.game_folder / "1.0" / "Game.exe").string()};
  ASSERT_TRUE(save_installed_games(f.app, {f.first, f.game, older, f.last}));
  auto moved = f.move(f.destination);
  ASSERT_THAT(moved, Succeeds());
  EXPECT_EQ(f.stored(), (std::vector<InstalledGame>{f.first, f.moved_entry(f.destination), older, f.last}));
  EXPECT_EQ(read_file(f.destination / "space-miner" / "1.1" / "bin" / "Game.exe"), "v1.1");
  // A set, because directory_iterator gives no fixed order. Of the version folders only 1.1 is
  // gone; 2.0 stays although the list does not name it, whereas it moves along when the game
  // folder is a plain one.
  std::set<std::string> on_drive;
  for (const auto& e : fs::directory_iterator(drive)) on_drive.insert(e.path().filename().string());
  EXPECT_EQ(on_drive, (std::set<std::string>{"1.0", "2.0", "Saves", "notes.txt"}));
  // Reads the link itself, not what it leads to, so a real folder put in its place would not pass.
  EXPECT_EQ(fs::read_symlink(f.game_folder), drive);
  EXPECT_EQ(read_file(older.executablePath), "v1.0");
}

TEST(GameMove, Refusals) {
  MoveFixture f;
  InstalledGame no_exe = write_game_files(f.games, "no-exe", "1", {{"readme.txt", "r"}});
  // The folder above the version is named elsewhere and not after the slug, which breaks the
  // layout of install root, slug, version.
  InstalledGame outside{"outside", "o", "1", (f.games / "elsewhere/1").string(), (f.games / "elsewhere/1/G.exe").string()};
  InstalledGame relative{"relative", "r", "1", "games/relative/1", "games/relative/1/G.exe"};
  // A file does exist at this path below home, yet the case expects the entry to be refused as an
  // invalid installation folder.
  write_file(f.home / "games/relative/1/G.exe", "MZ");
  ASSERT_TRUE(save_installed_games(f.app, {f.first, f.game, f.last, no_exe, outside, relative}));
  // The list was just saved with three more entries, so the text to compare with is taken again.
  f.list_before = f.list_text();
  write_file(f.home / "a-file", "x");
  write_file(f.home / "has-file" / "space-miner", "a file of that name");
  fs::create_directories(f.home / "has-folder" / "space-miner");
  // This link leads to the present install root and the next one into the game folder. As text
  // both look like other places; only resolving them shows that the game would be moved onto or
  // into itself.
  fs::create_symlink(f.games, f.home / "link-to-games");
  fs::create_symlink(f.game_folder / "1.1", f.home / "link-to-version");
  fs::create_symlink(f.home / "nowhere", f.home / "dangling-root");
  fs::create_directories(f.home / "dangling-target");
  // The link's target is missing, so an existence check that follows links would take the name for
  // free. The case expects it to count as taken.
  fs::create_symlink(f.home / "nowhere", f.home / "dangling-target" / "space-miner");
  f.files_before = tree_snapshot(f.game_folder);

  // The rows that ask for a different destination name the install root or a folder inside the
  // game in several spellings: with extra separators, with dot-dot, through a link, and with a
  // last part that does not exist yet.
  struct Case {
    std::string slug, version;
    Path root;
    std::string message;
  } cases[] = {
      {"space miner", "1.1", f.destination, "Invalid game identifier or version."},
      {"space-miner", "", f.destination, "Invalid game identifier or version."},
      {"space-miner", "1.0", f.destination, "This installed game version was not found."},
      {"outside", "1", f.destination, "The saved installation path does not match ULVARA's managed game folder."},
      {"no-exe", "1", f.destination, "The installation is incomplete; restore a backup first."},
      {"relative", "1", f.destination, "Invalid installation folder."},
      {"space-miner", "1.1", f.home / "a-file" / "x", "Cannot access destination drive: Not a directory (os error 20)"},
      {"space-miner", "1.1", f.games, "Choose a different destination drive or folder."},
      {"space-miner", "1.1", f.games.string() + "//./", "Choose a different destination drive or folder."},
      {"space-miner", "1.1", f.game_folder, "Choose a different destination drive or folder."},
      {"space-miner", "1.1", f.game_folder / "1.1" / "bin", "Choose a different destination drive or folder."},
      {"space-miner", "1.1", f.game_folder / "1.1" / "not-made", "Choose a different destination drive or folder."},
      {"space-miner", "1.1", f.home / "link-to-version" / "not-made", "Choose a different destination drive or folder."},
      {"space-miner", "1.1", f.games / ".." / "games", "Choose a different destination drive or folder."},
      {"space-miner", "1.1", f.home / "link-to-games", "Choose a different destination drive or folder."},
      {"space-miner", "1.1", f.home / "link-to-version", "Choose a different destination drive or folder."},
      {"space-miner", "1.1", f.home / "has-file", in_the_way(f.home / "has-file")},
      {"space-miner", "1.1", f.home / "has-folder", in_the_way(f.home / "has-folder")},
      {"space-miner", "1.1", f.home / "dangling-target", in_the_way(f.home / "dangling-target")},
  };
  // One fixture serves the whole table, since a refused move leaves nothing behind. A row that did
  // move something would also upset the rows after it.
  for (const auto& c : cases) {
    EXPECT_THAT(move_game_install(f.app, c.slug, c.version, c.root.string()), FailsWith(c.message)) << c.root;
    f.expect_unchanged(c.root.string());
  }
  // expect_unchanged() does not look into these roots, so what stood in the way is checked here.
  EXPECT_EQ(read_file(f.home / "has-file" / "space-miner"), "a file of that name");
  EXPECT_TRUE(fs::is_empty(f.home / "has-folder" / "space-miner"));
  // The count covers the whole table: a refusal has to come before the first file is copied.
  EXPECT_EQ(f.fs.calls(FsOp::copy_file), 0);
}

TEST(GameMove, NeedsTheWholeSizeFree) {
  MoveFixture f;
  // The size is faked by file name; a.dat really holds one byte. The 12 other bytes are the 4-byte
  // Game.exe of three versions, so the unlisted versions count towards the 12,345,678,900 needed.
  f.fs.set_reported_size([](const Path& p) { return p.filename() == "a.dat"; }, 12'345'678'900 - 12);  // beside 12 bytes of executables
  f.fs.set_free_space(10'000'000'000);
  EXPECT_THAT(f.move(f.destination),
              FailsWith("Not enough free space. The game needs 12.35 GB; 10.00 GB is available."));
  f.expect_unchanged("too little space");
  EXPECT_EQ(f.fs.calls(FsOp::copy_file), 0);
  EXPECT_TRUE(fs::is_directory(f.destination));  // the destination root is made all the same

  // One byte short. Both figures round to 12.35 GB, so the message shows them as equal although
  // the comparison, made in bytes, refuses.
  f.fs.set_free_space(12'345'678'900 - 1);
  EXPECT_THAT(f.move(f.destination),
              FailsWith("Not enough free space. The game needs 12.35 GB; 12.35 GB is available."));
  // Exactly the needed size is enough; no reserve is asked for on top.
  f.fs.set_free_space(12'345'678'900);
  EXPECT_THAT(f.move(f.destination), Succeeds());
}

// Two decimals of a gigabyte say nothing of a small game: where a figure would read 0.00 GB,
// both are told in the usual size units, as the install's space checks tell them.
TEST(GameMove, SmallFiguresAreToldInTheirOwnUnits) {
  // In the fourth row the need alone would read 0.01 GB, but 4,000,000 bytes would read 0.00, so
  // both figures change units. In the last row 6,000,000 and 5,500,000 both round up to 0.01, so
  // gigabytes stay.
  struct Case {
    uint64_t size, free;
    const char* message;
  } cases[] = {
      {100'000, 60'000, "Not enough free space. The game needs 100.0 KB; 60.0 KB is available."},
      {12'345'678'900, 1'000'000, "Not enough free space. The game needs 12.3 GB; 1.0 MB is available."},
      {12'345'678'900, 0, "Not enough free space. The game needs 12.3 GB; 0 B is available."},
      {5'000'001, 4'000'000, "Not enough free space. The game needs 5.0 MB; 4.0 MB is available."},
      {6'000'000, 5'500'000, "Not enough free space. The game needs 0.01 GB; 0.01 GB is available."},
  };
  for (const auto& c : cases) {
    MoveFixture f;
    f.fs.set_reported_size([](const Path& p) { return p.filename() == "a.dat"; }, c.size - 12);
    f.fs.set_free_space(c.free);
    EXPECT_THAT(f.move(f.destination), FailsWith(c.message)) << c.size << " " << c.free;
    f.expect_unchanged(c.message);
  }
}

TEST(GameMove, GigabytesHaveTwoRoundedDecimals) {
  // The step from 0.00 to 0.01 lies at 5,000,000 bytes, and the rows sit one byte to either side
  // of it. The last row is the largest uint64_t: adding half a step to the bytes before dividing
  // would wrap round there.
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0.00"}, {4'999'999, "0.00"}, {5'000'001, "0.01"}, {10'000'000'000, "10.00"},
               {12'345'678'900, "12.35"}, {18'446'744'073'709'551'615ull, "18446744073.71"}};
  for (const auto& c : cases) EXPECT_EQ(gigabytes_text(c.bytes, 2), c.text) << c.bytes;
}

TEST(GameMove, FailuresBeforeTheListIsWrittenRemoveTheCopy) {
  // inject runs on a new fixture before the move. It arms a fault or changes files, and renews the
  // snapshot that its change makes stale.
  struct Case {
    const char* what;
    std::function<void(MoveFixture&)> inject;
    std::string message;
  };
  const Case cases[] = {
      {"a link inside the game folder",
       [](MoveFixture& f) {
         // The link lies in 2.0, not in the version asked for: the whole game folder is copied, so
         // a link anywhere in it stops the move.
         fs::create_symlink("/", f.game_folder / "2.0" / "zz-link");
         f.files_before = tree_snapshot(f.game_folder);
       },
       "The folder contains a symbolic link; refusing to copy it."},
      {"a file cannot be copied",
       [](MoveFixture& f) { f.fs.fail(FsOp::copy_file, EIO, [](const Path& p) { return p.filename() == "a.dat"; }); },
       "Could not copy ~/games/space-miner/1.1/data/a.dat: Input/output error (os error 5)"},
      {"the list cannot be written",
       [](MoveFixture& f) {
         // The filter limits the fault to the rename of the list's temporary file, so the copy
         // itself still succeeds.
         f.fs.fail(FsOp::rename, ENOSPC, testing::is_installed_games_temporary);
       },
       "No space left on device (os error 28)"},
      {"the list became unreadable during the copy",
       [](MoveFixture& f) {
         // The filter serves as a hook: it runs when a file is about to be copied, does its work
         // and returns false, so the copy goes on without a fault. The same trick is used further
         // down.
         f.fs.fail(FsOp::copy_file, 0, [&f](const Path&) {
           write_file(f.data() / "installed_games.json", "[");
           return false;
         });
         // The damaged list has to stay as it is; the move must not write its earlier contents
         // back over it.
         f.list_before = "[";
       },
       "Installed games list is invalid: EOF while parsing a list at line 1 column 1"},
      {"the entry changed during the copy",
       [](MoveFixture& f) {
         // The slug is still listed, but now as 2.0. The move must read the list again after the
         // copy and look for 1.1, or it would overwrite this newer choice.
         f.fs.fail(FsOp::copy_file, 0, [&f](const Path&) {
           InstalledGame other_version = f.game;
           other_version.version = "2.0";
           other_version.installDir = (f.game_folder / "2.0").string();
           other_version.executablePath = (f.game_folder / "2.0" / "Game.exe").string();
           EXPECT_TRUE(save_installed_games(f.app, {f.first, other_version, f.last}));
           // Renewed inside the hook, because the list only gets this text while the move is
           // running.
           f.list_before = f.list_text();
           return false;
         });
       },
       "This installed game version was not found."},
  };
  for (const auto& c : cases) {
    MoveFixture f;
    c.inject(f);
    // The table is built before any fixture exists, so the home can only be filled in here.
    std::string message = c.message;  // "~" stands for the fixture's home
    if (auto at = message.find('~'); at != std::string::npos) message.replace(at, 1, f.home.path().string());
    EXPECT_THAT(f.move(f.destination), FailsWith(message)) << c.what;
    f.expect_unchanged(c.what);
    // Only the copy is taken back; the destination root made for it stays.
    EXPECT_TRUE(fs::is_directory(f.destination)) << c.what;
  }
}

TEST(GameMove, ChangesToOtherEntriesDuringTheCopyAreKept) {
  MoveFixture f;
  InstalledGame added = write_game_files(f.home / "installed-meanwhile", "added", "1");
  // The hook is called again for later files, and the flag lets it save the longer list only at
  // the first one.
  bool once = false;
  f.fs.fail(FsOp::copy_file, 0, [&](const Path&) {
    if (!once) {
      EXPECT_TRUE(save_installed_games(f.app, {f.first, f.game, f.last, added}));
    }
    once = true;
    return false;
  });
  ASSERT_THAT(f.move(f.destination), Succeeds());
  // A move that wrote back the list it had read at the start would drop the added entry.
  EXPECT_EQ(f.stored(), (std::vector<InstalledGame>{f.first, f.moved_entry(f.destination), f.last, added}));
}

TEST(GameMove, AnOldFolderThatCannotBeRemovedLeavesTheCompleteCopyListed) {
  MoveFixture f;
  // Matches by prefix and not by full path, because the old folder has already been renamed within
  // games when its files are deleted. The prefix also keeps the fault away from the copy's own
  // a.dat.
  f.fs.fail(FsOp::remove_file, EACCES, [&f](const Path& p) {
    return p.filename() == "a.dat" && p.string().starts_with(f.games.string());
  });
  EXPECT_THAT(f.move(f.destination),
              FailsWith("Copy succeeded, but the old folder could not be removed: Permission denied (os error 13)"));
  // The move reports a failure, yet the list must name the copy: the old folder may already have
  // lost files and can no longer serve as the game.
  EXPECT_EQ(f.stored(), (std::vector<InstalledGame>{f.first, f.moved_entry(f.destination), f.last}));
  EXPECT_EQ(tree_snapshot(f.destination / "space-miner"), f.files_before);
  // What is left of the old folder carries a name that the recovery pass deletes; never the game's.
  EXPECT_FALSE(fs::exists(f.game_folder));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(f.games))
    if (entry.path().filename().string().starts_with(".")) left.push_back(entry.path().filename().string());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".space-miner~deleting-")) << left[0];
  // The file whose removal failed is still there, under the new name of its folder.
  EXPECT_TRUE(fs::exists(f.games / left[0] / "1.1" / "data" / "a.dat"));
}

// The old folder leaves its place before the list names the copy; when it cannot, nothing
// is moved, and when the list cannot be saved, it comes back.
TEST(GameMove, FailuresBeforeTheListNamesTheCopyLeaveTheGameWhereItWas) {
  MoveFixture f;
  // The fault hits the step that sets the old folder aside, after the copy and before the list is
  // saved.
  f.fs.fail(FsOp::rename_no_replace, EBUSY, [&f](const Path& p) { return p == f.game_folder; });
  EXPECT_THAT(f.move(f.destination),
              FailsWith("Copy succeeded, but the old folder could not be removed: Device or resource busy (os error "
                        "16)"));
  f.expect_unchanged("old folder busy");
  // Stricter than expect_unchanged(): a partial copy under some other name would show up here too.
  EXPECT_TRUE(fs::is_empty(f.destination));

  f.fs.clear();
  // With the first fault cleared, the old folder does leave its place before saving fails, so the
  // unchanged snapshot shows that it was renamed back.
  f.fs.fail(FsOp::rename, ENOSPC, testing::is_installed_games_temporary);
  EXPECT_THAT(f.move(f.destination), FailsWith(io_error_text(ENOSPC)));
  f.expect_unchanged("list not saved");
  EXPECT_TRUE(fs::is_empty(f.destination));
}

}  // namespace
}  // namespace ulvara
