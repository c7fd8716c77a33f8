/*
 * Checks backing up an installed game version and restoring it by running both on real folders
 * under a fixture's home and comparing what is on disk afterwards. A typical test lays out game
 * files, saves a list of installed games, calls backup_game or restore_game_backup, then compares
 * tree snapshots, the list's raw text and the exact error message. Failures in the middle of the
 * work come from faults armed on `fs` for one file operation and path, and they stay armed until
 * `clear()`. The fault tests rest on the order of a restore's steps: copy to the temporary folder,
 * clear a stale aside folder, move the version folder aside, move the copy into its place, write
 * the list, delete the aside folder. The manifest tests work on text alone and touch no folder.
 */
#include "library/game_backup.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "library/folder_checks.h"
#include "records/list_store.h"
#include "tests/support/app_fixture.h"
#include "tests/support/result_matchers.h"
#include "tests/support/game_files.h"
#include "tests/support/tree_snapshot.h"

namespace ulvara {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;
using testing::FailsWith;
using testing::Succeeds;
using testing::tree_snapshot;
using testing::FsOp;
using testing::GameFileContents;
using testing::read_file;
using testing::write_file;
using testing::write_game_files;

// Messages are compared as whole strings, so the system's wording and the "(os error N)" suffix
// are part of what the tests pin down.
const std::string kNoSuchFile = "No such file or directory (os error 2)";
const std::string kIoError = "Input/output error (os error 5)";

// Neither `games` nor `backups` is created here. Tests rely on that: a refusal is shown to have
// touched nothing by `backups` still not existing.
struct BackupFixture : AppFixture {
  Path games = home / "games";
  Path backups = home / "backups";

  // ASSERT_TRUE in a helper returns from the helper alone. After a failed save the calling test
  // goes on, already marked as failed.
  void store(const std::vector<InstalledGame>& list) { ASSERT_TRUE(save_installed_games(app, list)); }
  // An ASSERT needs a function returning void, so a list that cannot be loaded is reported with
  // EXPECT and answered as an empty list.
  std::vector<InstalledGame> stored() {
    auto list = load_installed_games(app);
    EXPECT_TRUE(list) << list.error();
    return list ? *list : std::vector<InstalledGame>{};
  }
  // Comparing the raw text before and after is stricter than comparing entries: a list rewritten
  // with the same games in another layout would show too.
  std::string list_text() { return read_file(data() / "installed_games.json"); }

  // A backup folder written by hand: the manifest text and the game files.
  Path hand_made_backup(const std::string& manifest, const GameFileContents& files = {{"bin/Game.exe", "MZ"}}) {
    Path folder = home / "hand-made";
    // Tests call this in loops with one fixture. Without the removal, files of the previous case
    // would stay in the folder and could hide a missing one.
    fs::remove_all(folder);
    // `game` is made even when no files are given, so a case without files still has a game folder
    // and has to fail for another reason.
    fs::create_directories(folder / "game");
    write_file(folder / "ulvara-backup.json", manifest);
    for (const auto& [relative, contents] : files) write_file(folder / "game" / relative, contents);
    return folder;
  }
};

// `executable_relative` is pasted in as raw JSON, so the caller supplies the quotes:
// "\"bin/x.exe\"" gives a string, while "null" or "7" gives another type. Slug and version are
// placed between quotes without escaping.
std::string manifest_with(const std::string& executable_relative, const std::string& slug = "space-miner",
                          const std::string& version = "1.2.0") {
  // The recorded folders are Windows paths outside any fixture. A restore that used them instead
  // of working out the paths from its destination would fail the tests that compare the answered
  // entry.
  return R"({"format": 1, "executableRelative": )" + executable_relative + R"(, "game": {"slug": ")" + slug +
         R"(", "name": "Space Miner", "version": ")" + version +
         R"(", "installDir": "D:\\Games\\space-miner\\1.2.0", "executablePath": "D:\\Games\\space-miner\\1.2.0\\bin\\Game.exe"}})";
}

TEST(GameBackup, CopiesTheActiveVersionAndWritesTheManifest) {
  BackupFixture f;
  // Version 1.1.0 lies beside the one backed up and is not in the list. Were the whole game folder
  // copied, the snapshot comparison below would fail.
  write_game_files(f.games, "space-miner", "1.1.0", {{"old.exe", "old"}});
  InstalledGame game = write_game_files(f.games, "space-miner", "1.2.0",
                                        {{"bin/Game.exe", "MZ game"}, {"data/level1.dat", "L1"}, {"readme.txt", "hi"}});
  // The quotes in the name have to come out escaped in the manifest, or the text would not be
  // valid JSON.
  game.name = "Space \"Miner\"";
  // An empty folder holds no file that would bring it along, so it is copied just when the walk
  // handles folders in their own right. Snapshots list folders too and would show it missing.
  fs::create_directories(fs::path(game.installDir) / "saves");
  f.store({game});
  std::string list_before = f.list_text();

  // Neither `new` nor `parents` exists yet: the backup makes the missing parents of its
  // destination.
  auto answer = backup_game(f.app, "space-miner", "1.2.0", (f.backups / "new" / "parents").string());
  ASSERT_TRUE(answer) << answer.error();
  Path backup = f.backups / "new" / "parents" / "ULVARA-Backup-space-miner-1.2.0";
  EXPECT_EQ(*answer, backup.string());
  EXPECT_EQ(tree_snapshot(backup / "game"), tree_snapshot(game.installDir));
  EXPECT_EQ(tree_snapshot(backup).size(), tree_snapshot(game.installDir).size() + 2);  // plus game/ and manifest
  // The exact text is part of the format: two spaces of indentation, members in key order at both
  // levels and no newline at the end.
  EXPECT_EQ(read_file(backup / "ulvara-backup.json"),
            "{\n"
            "  \"executableRelative\": \"bin/Game.exe\",\n"
            "  \"format\": 1,\n"
            "  \"game\": {\n"
            "    \"executablePath\": \"" + game.executablePath + "\",\n"
            "    \"installDir\": \"" + game.installDir + "\",\n"
            "    \"name\": \"Space \\\"Miner\\\"\",\n"
            "    \"slug\": \"space-miner\",\n"
            "    \"version\": \"1.2.0\"\n"
            "  }\n"
            "}");
  // A backup reads the list but leaves it byte for byte as it was.
  EXPECT_EQ(f.list_text(), list_before);
}

// The manifest text is built from strings alone, so Windows paths can be tested on any system.
// Each backslash is doubled by the JSON escaping and comes back single when read:
// "bin\\\\Game.exe" in the text is the path bin\Game.exe again.
TEST(GameBackup, ManifestOfAWindowsInstallation) {
  InstalledGame game{"space-miner", "Space Miner", "1.2.0", R"(D:\Games\space-miner\1.2.0)",
                     R"(D:\Games\space-miner\1.2.0\bin\Game.exe)"};
  EXPECT_EQ(backup_manifest_text(game, "bin\\Game.exe"),
            "{\n"
            "  \"executableRelative\": \"bin\\\\Game.exe\",\n"
            "  \"format\": 1,\n"
            "  \"game\": {\n"
            "    \"executablePath\": \"D:\\\\Games\\\\space-miner\\\\1.2.0\\\\bin\\\\Game.exe\",\n"
            "    \"installDir\": \"D:\\\\Games\\\\space-miner\\\\1.2.0\",\n"
            "    \"name\": \"Space Miner\",\n"
            "    \"slug\": \"space-miner\",\n"
            "    \"version\": \"1.2.0\"\n"
            "  }\n"
            "}");
  auto read = read_backup_manifest(backup_manifest_text(game, "bin\\Game.exe"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->game, game);
  EXPECT_EQ(read->executable_relative, "bin\\Game.exe");
}

TEST(GameBackup, Refusals) {
  BackupFixture f;
  InstalledGame game = write_game_files(f.games, "space-miner", "1.2.0");
  InstalledGame no_exe = write_game_files(f.games, "no-exe", "1.0", {{"readme.txt", "x"}});
  // Listed at the right place under `games`, but with no folder on disk.
  InstalledGame no_folder{"no-folder", "x", "1.0", (f.games / "no-folder/1.0").string(),
                          (f.games / "no-folder/1.0/Game.exe").string()};
  // This folder is missing as well, yet the expected message is the one about the path. The layout
  // check therefore has to come before the check for a complete installation.
  InstalledGame outside{"outside", "x", "1.0", (f.games / "elsewhere/1.0").string(),
                        (f.games / "elsewhere/1.0/Game.exe").string()};
  f.store({game, no_exe, no_folder, outside});
  // A regular file where a parent folder is needed makes creating the destination fail with "Not a
  // directory", even for root, which a permission test could not promise.
  write_file(f.home / "a-file", "x");
  struct Case {
    std::string slug, version, destination, message;
  } cases[] = {
      {"space miner", "1.2.0", f.backups.string(), "Invalid game identifier or version."},
      {"space-miner", "..", f.backups.string(), "Invalid game identifier or version."},
      {"space-miner", "9.9", f.backups.string(), "This installed game version was not found."},
      {"outside", "1.0", f.backups.string(),
       "The saved installation path does not match ULVARA's managed game folder."},
      {"no-exe", "1.0", f.backups.string(), "The installation is incomplete and cannot be backed up."},
      {"no-folder", "1.0", f.backups.string(), "The installation is incomplete and cannot be backed up."},
      {"space-miner", "1.2.0", (f.home / "a-file" / "below").string(), "Not a directory (os error 20)"},
  };
  // The cases share one fixture, so a destination created by an earlier refusal would also be
  // caught by the later ones.
  for (const auto& c : cases) {
    EXPECT_THAT(backup_game(f.app, c.slug, c.version, c.destination), FailsWith(c.message)) << c.slug;
    EXPECT_FALSE(fs::exists(f.backups)) << c.slug;
  }
}

TEST(GameBackup, AnExistingBackupOrFileOfThatNameIsKept) {
  BackupFixture f;
  InstalledGame game = write_game_files(f.games, "space-miner", "1.2.0");
  f.store({game});
  ASSERT_TRUE(backup_game(f.app, "space-miner", "1.2.0", f.backups.string()));
  Path backup = f.backups / "ULVARA-Backup-space-miner-1.2.0";
  // The source is changed after the first backup. Otherwise a second backup that overwrote the
  // first with equal files would go unnoticed.
  write_file(fs::path(game.executablePath), "changed since");
  auto first = tree_snapshot(backup);
  const auto exists = FailsWith("A backup with this name already exists. Choose another destination.");
  EXPECT_THAT(backup_game(f.app, "space-miner", "1.2.0", f.backups.string()), exists);
  EXPECT_EQ(tree_snapshot(backup), first);

  Path other = f.home / "other";
  write_file(other / "ULVARA-Backup-space-miner-1.2.0", "a file of that name");
  EXPECT_THAT(backup_game(f.app, "space-miner", "1.2.0", other.string()), exists);
  EXPECT_EQ(read_file(other / "ULVARA-Backup-space-miner-1.2.0"), "a file of that name");
  fs::remove(other / "ULVARA-Backup-space-miner-1.2.0");
  // The link points to nothing, and `exists` follows links and would answer false here. The name
  // still counts as taken, so the check has to look at the link itself.
  fs::create_symlink(f.home / "nowhere", other / "ULVARA-Backup-space-miner-1.2.0");
  EXPECT_THAT(backup_game(f.app, "space-miner", "1.2.0", other.string()), exists);
  EXPECT_TRUE(fs::is_symlink(other / "ULVARA-Backup-space-miner-1.2.0"));
}

TEST(GameBackup, AFailedCopyOrManifestLeavesNoBackupFolder) {
  BackupFixture f;
  InstalledGame game = write_game_files(f.games, "space-miner", "1.2.0", {{"a.dat", "a"}, {"bin/Game.exe", "MZ"}});
  f.store({game});
  Path backup = f.backups / "ULVARA-Backup-space-miner-1.2.0";

  // Failing on one file of two means the copy may already have written a.dat, and the half-filled
  // backup folder has to be removed as a whole.
  f.fs.fail(FsOp::copy_file, EIO, [](const Path& p) { return p.filename() == "Game.exe"; });
  EXPECT_THAT(backup_game(f.app, "space-miner", "1.2.0", f.backups.string()),
              FailsWith("Could not copy " + (f.games / "space-miner" / "1.2.0" / "bin" / "Game.exe").string() + ": " +
                        kIoError));
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_TRUE(fs::exists(f.backups));  // the destination root stays

  // The manifest is written under a temporary name and renamed into place: never half written.
  f.fs.clear();
  // By now the game files are copied in full. A backup without its manifest could not be restored,
  // so the folder goes even though just the last step failed.
  f.fs.fail(FsOp::write_file, ENOSPC, [](const Path& p) { return p.filename() == "ulvara-backup.json.tmp"; });
  EXPECT_THAT(backup_game(f.app, "space-miner", "1.2.0", f.backups.string()),
            FailsWith("No space left on device (os error 28)"));
  EXPECT_FALSE(fs::exists(backup));
  f.fs.clear();
  // Here the manifest's temporary file is written and the rename to its final name fails, so the
  // cleanup also has to take the .tmp file with it.
  f.fs.fail(FsOp::rename, EIO, [](const Path& p) { return p.filename() == "ulvara-backup.json.tmp"; });
  EXPECT_THAT(backup_game(f.app, "space-miner", "1.2.0", f.backups.string()), FailsWith(kIoError));
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_TRUE(fs::is_empty(f.backups));  // nor the folder it was made in

  f.fs.clear();
  // Following this link would pull the whole file system into the backup; the copy refuses it
  // instead.
  fs::create_symlink("/", fs::path(game.installDir) / "link");
  EXPECT_THAT(backup_game(f.app, "space-miner", "1.2.0", f.backups.string()),
            FailsWith("The folder contains a symbolic link; refusing to copy it."));
  EXPECT_FALSE(fs::exists(backup));
  // The four are a.dat, bin, bin/Game.exe and the link. Cleaning up after the failure must not
  // reach into the source folder or through the link.
  EXPECT_EQ(tree_snapshot(game.installDir).size(), 4u);  // the game itself is untouched
}

// A destination inside the game folder would add files to the tree that is being backed up, so it
// is refused before the first file is copied.
TEST(GameBackup, NoBackupInsideTheGamesOwnFolder) {
  BackupFixture f;
  InstalledGame game = write_game_files(f.games, "space-miner", "1.2.0");
  f.store({game});
  Path game_folder = f.games / "space-miner";
  // A second name for the game folder: comparing the paths as text would let a destination through
  // this link pass.
  fs::create_symlink(game_folder, f.home / "link-to-game");
  auto before = tree_snapshot(game_folder);
  // The roots cover the version folder, its parent and a folder below it, then the same place
  // spelled with "..", through a link, and through a link with a last part that does not exist
  // yet. The comparison has to resolve links and dots even when the end of the path is still to be
  // created.
  for (Path root : {Path(game.installDir), game_folder, game_folder / "1.2.0" / "bin", f.games / ".." / "games" / "space-miner",
                    f.home / "link-to-game", f.home / "link-to-game" / "deeper"}) {
    EXPECT_THAT(backup_game(f.app, "space-miner", "1.2.0", root.string()),
                FailsWith("Choose a different destination drive or folder."))
        << root;
    EXPECT_EQ(tree_snapshot(game_folder), before) << root;
  }
  // The count runs over all six refusals, so not even a copy that was cleaned up again took place.
  EXPECT_EQ(f.fs.calls(FsOp::copy_file), 0);
  // Beside the game folder is fine.
  EXPECT_THAT(backup_game(f.app, "space-miner", "1.2.0", f.games.string()), Succeeds());
}

// The rows follow the order of the checks: JSON syntax, format number, game entry, slug and
// version, executable path. Several texts break more than one rule and are to report the earliest:
// {"format": 1} lacks both the game and the executable and names the game.
TEST(BackupManifest, EveryRuleInOrder) {
  // The format has to be the integer 1; 1.0 and 1e0 are equal in value but refused. The game may
  // be an object or an array of its five members in order: four elements fail on the length, while
  // five get as far as the missing executable. Columns count from 1, so the brace after the comma
  // in {"format": 1,} is at column 14.
  struct Case {
    std::string text, message;
  } cases[] = {
      {"", "Backup manifest is invalid: EOF while parsing a value at line 1 column 0"},
      {"{\"format\": 1,}", "Backup manifest is invalid: trailing comma at line 1 column 14"},
      {"{\"format\": 1} x", "Backup manifest is invalid: trailing characters at line 1 column 15"},
      {"[1]", "Unsupported ULVARA backup format."},
      {"1", "Unsupported ULVARA backup format."},
      {"{}", "Unsupported ULVARA backup format."},
      {R"({"format": 2})", "Unsupported ULVARA backup format."},
      {R"({"format": "1"})", "Unsupported ULVARA backup format."},
      {R"({"format": 1.0})", "Unsupported ULVARA backup format."},
      {R"({"format": 1e0})", "Unsupported ULVARA backup format."},
      {R"({"format": -1})", "Unsupported ULVARA backup format."},
      {R"({"format": 1})", "invalid type: null, expected struct InstalledGame"},
      {R"({"format": 1, "game": {"slug": "a", "name": "b", "version": "1"}})", "missing field `installDir`"},
      {R"({"format": 1, "game": ["a", "b", "1", "d"]})",
       "invalid length 4, expected struct InstalledGame with 5 elements"},
      {manifest_with("\"bin\\\\Game.exe\"", "a/b"), "Invalid game identifier or version."},
      {manifest_with("\"bin\\\\Game.exe\"", "ok", ".."), "Invalid game identifier or version."},
      {manifest_with("null"), "Backup executable path is missing."},
      {manifest_with("7"), "Backup executable path is missing."},
      {R"({"format": 1, "game": ["space-miner", "n", "1.0", "d", "e"]})", "Backup executable path is missing."},
      {manifest_with(R"("..\\evil.exe")"), "Backup contains an invalid executable path."},
      {manifest_with(R"("bin\\..\\..\\evil.exe")"), "Backup contains an invalid executable path."},
      {manifest_with(R"("\\Windows\\x.exe")"), "Backup contains an invalid executable path."},
      {manifest_with(R"("C:\\x.exe")"), "Backup contains an invalid executable path."},
      {manifest_with(R"("C:x.exe")"), "Backup contains an invalid executable path."},
      {manifest_with(R"("\\\\server\\share\\x.exe")"), "Backup contains an invalid executable path."},
      {manifest_with(R"("/etc/x.exe")"), "Backup contains an invalid executable path."},
      {manifest_with(R"("bin/../x.exe")"), "Backup contains an invalid executable path."},
      {manifest_with(R"("bin/Game.exe\u0000 --evil-flag")"), "Backup contains an invalid executable path."},
  };
  for (const auto& c : cases) {
    auto read = read_backup_manifest(c.text);
    // An ASSERT, because reading the error of a result that holds a value would be wrong. It ends
    // the loop at the first text that is accepted.
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.message) << c.text;
  }
  // Further members are ignored, at the top level and in the game.
  auto read = read_backup_manifest(
      R"({"note": [1, {"x": null}], "format": 1, "executableRelative": "./bin/Game.exe",
          "game": {"slug": "s", "name": "n", "version": "1", "installDir": "d", "executablePath": "e", "size": 3}})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->game, (InstalledGame{"s", "n", "1", "d", "e"}));
  // The leading "./" is kept as written: reading checks the path but does not normalise it.
  EXPECT_EQ(read->executable_relative, "./bin/Game.exe");
}

// Both slashes separate components on any system, since a backup made on Windows may be restored
// elsewhere. "C:a" has no root but does carry a drive prefix, which is enough to refuse it. The
// empty path has no component to object to and passes here; a restore turns it down later because
// it names no file in the backup.
TEST(BackupManifest, UnsafeRelativePaths) {
  struct Case {
    const char* path;
    bool unsafe;
  } cases[] = {
      {"bin/Game.exe", false}, {"bin\\Game.exe", false}, {"./Game.exe", false}, {"", false},
      {"a/./b", false},        {"..", true},             {"a/../b", true},      {"/a", true},
      {"\\a", true},           {"C:a", true},            {"c:\\a", true},       {"\\\\srv\\share\\a", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_unsafe_relative_path(c.path), c.unsafe) << c.path;
}

// A relative destination would be taken from the launcher's working folder; a restored game
// recorded there could not be found again.
TEST(GameBackup, ARelativeDestinationIsRefusedBeforeAnythingIsTouched) {
  // Nothing is stored in the list, yet the backup is expected to fail on the destination and not
  // on the unknown game. That shows the destination is checked first.
  BackupFixture f;
  Path backup = f.hand_made_backup(manifest_with(R"("bin\\Game.exe")"));
  EXPECT_THAT(backup_game(f.app, "space-miner", "1.2.0", "backups-here"), FailsWith(kRelativeDestinationText));
  EXPECT_THAT(restore_game_backup(f.app, backup.string(), "games-here"), FailsWith(kRelativeDestinationText));
  // These names are looked up in the test's own working folder, which is where a relative
  // destination would have ended up.
  EXPECT_FALSE(fs::exists("backups-here"));
  EXPECT_FALSE(fs::exists("games-here"));
  EXPECT_FALSE(fs::exists(f.data() / "installed_games.json"));
}

// A destination that is not valid UTF-8 could only be recorded (in the list, in the
// pending-work record) as another path: refused before anything is made.
TEST(GameBackup, ADestinationThatCannotBeRecordedIsRefusedBeforeAnythingIsTouched) {
  BackupFixture f;
  Path backup = f.hand_made_backup(manifest_with(R"("bin\\Game.exe")"));
  // The single byte E9 is not valid UTF-8. The folder below it has a good name, so the refusal has
  // to look at the parents as well as at the last part.
  Path destination = f.home / "caf\xE9" / "deeper";
  // EF BF BD is the replacement character, which stands in for the bad byte so that the message
  // itself is valid UTF-8. The path in it stops at the folder with the bad name and leaves out
  // "deeper".
  const std::string refused = "The folder " + (f.home / "caf\xEF\xBF\xBD").string() +
                              " has a name that is not valid UTF-8 and cannot be recorded. "
                              "Rename it or choose another folder.";
  EXPECT_THAT(backup_game(f.app, "space-miner", "1.2.0", destination.string()), FailsWith(refused));
  EXPECT_THAT(restore_game_backup(f.app, backup.string(), destination.string()), FailsWith(refused));
  EXPECT_FALSE(fs::exists(f.home / "caf\xE9"));
  EXPECT_FALSE(fs::exists(f.data() / "installed_games.json"));
  EXPECT_FALSE(fs::exists(f.data() / "pending-folder-work.json"));
}

// A restore's refusals before the destination is touched: nothing is created there.
TEST(GameRestore, BadBackupsCreateNothing) {
  BackupFixture f;
  Path destination = f.home / "restored";
  // Most rows have an empty game folder and still expect a manifest error, so the manifest is
  // judged before the files. "oops" fails at column 1 because no JSON value starts with "o",
  // "nope" at column 2 because "n" could begin null.
  struct Case {
    std::string manifest;  // empty: no manifest file
    GameFileContents files;
    bool game_folder;
    std::string message;
  } cases[] = {
      {"", {}, true, "Backup manifest not found: " + kNoSuchFile},
      {"\xFF\xFE{}", {}, true, "Backup manifest not found: stream did not contain valid UTF-8"},
      {"oops", {}, true, "Backup manifest is invalid: expected value at line 1 column 1"},
      {"nope", {}, true, "Backup manifest is invalid: expected ident at line 1 column 2"},
      {R"({"format": 2})", {}, true, "Unsupported ULVARA backup format."},
      {manifest_with(R"("..\\evil.exe")"), {}, true, "Backup contains an invalid executable path."},
      {manifest_with(R"("C:\\x.exe")"), {}, true, "Backup contains an invalid executable path."},
      {manifest_with(R"("\\Windows\\x.exe")"), {}, true, "Backup contains an invalid executable path."},
      // The system would start the path cut at the NUL, which the backup does hold.
      {manifest_with(R"("bin\\Game.exe\u0000 --evil-flag")"), {{"bin/Game.exe", "MZ"}}, true,
       "Backup contains an invalid executable path."},
      {manifest_with(R"("bin\\Game.exe")"), {}, false, "Backup game files are missing."},
  };
  for (const auto& c : cases) {
    Path backup = f.hand_made_backup(c.manifest, c.files);
    // The helper writes a manifest file even for an empty text, so the file is removed to get the
    // missing case instead of the empty one.
    if (c.manifest.empty()) fs::remove(backup / "ulvara-backup.json");
    if (!c.game_folder) fs::remove_all(backup / "game");
    EXPECT_THAT(restore_game_backup(f.app, backup.string(), destination.string()), FailsWith(c.message)) << c.manifest;
    EXPECT_FALSE(fs::exists(destination)) << c.manifest;
  }
  EXPECT_FALSE(fs::exists(f.data() / "installed_games.json"));
}

// Unlike the refusals above, this one comes after the destination's game folder was created, so
// the temporary copy has to be cleaned up.
TEST(GameRestore, TheRecordedExecutableMustBeInTheBackup) {
  BackupFixture f;
  Path destination = f.home / "restored";
  // These paths pass the manifest's own checks. "" and "." lead to the game folder itself and
  // "bin" to a folder, so it is not enough that something exists at the path: it has to be a file.
  for (std::string relative : {R"("")", R"("bin\\Other.exe")", R"("bin")", R"(".")"}) {
    Path backup = f.hand_made_backup(manifest_with(relative));
    EXPECT_THAT(restore_game_backup(f.app, backup.string(), destination.string()),
              FailsWith("The backup does not contain its recorded game executable."))
        << relative;
    // The game folder is made; the temporary copy is gone and nothing else is there.
    EXPECT_TRUE(fs::is_directory(destination / "space-miner"));
    EXPECT_TRUE(fs::is_empty(destination / "space-miner")) << relative;
  }
}

TEST(GameRestore, AWindowsMadeBackupRestoresUnderTheDestination) {
  BackupFixture f;
  // Another game under another root does not stand in the way; a restore is refused for folders of
  // the same slug.
  InstalledGame other = write_game_files(f.games, "other", "2.0");
  f.store({other});
  Path backup = f.hand_made_backup(manifest_with(R"("bin\\x64\\Game.exe")"),
                                   {{"bin/x64/Game.exe", "MZ"}, {"data/a.dat", "a"}});
  auto restored = restore_game_backup(f.app, backup.string(), (f.home / "restored").string());
  ASSERT_TRUE(restored) << restored.error();
  Path version = f.home / "restored" / "space-miner" / "1.2.0";
  // Both paths are built from the destination, and the backslashes of the recorded executable have
  // become this system's separators. Without that, "bin\x64\Game.exe" would be taken for a single
  // file name.
  InstalledGame expected{"space-miner", "Space Miner", "1.2.0", version.string(),
                         (version / "bin" / "x64" / "Game.exe").string()};
  EXPECT_EQ(*restored, expected);
  EXPECT_EQ(f.stored(), (std::vector<InstalledGame>{other, expected}));
  EXPECT_EQ(tree_snapshot(version), tree_snapshot(backup / "game"));
  // The one entry more is the folder 1.2.0 itself. A working folder left beside it would raise the
  // count.
  EXPECT_EQ(tree_snapshot(f.home / "restored" / "space-miner").size(), tree_snapshot(version).size() + 1);
}

TEST(GameRestore, ReplacesTheVersionAndBecomesTheGamesOnlyEntry) {
  BackupFixture f;
  InstalledGame before = write_game_files(f.games, "other", "1");
  InstalledGame game = write_game_files(f.games, "space-miner", "1.2.0", {{"bin/Game.exe", "v1"}, {"save.dat", "s"}});
  // On disk but not in the list below: a restore replaces one version folder and has no business
  // with its neighbours.
  InstalledGame older = write_game_files(f.games, "space-miner", "1.1.0", {{"Game.exe", "old"}});
  InstalledGame after = write_game_files(f.games, "last", "1");
  f.store({before, game, after});
  ASSERT_TRUE(backup_game(f.app, "space-miner", "1.2.0", f.backups.string()));
  auto backed_up = tree_snapshot(game.installDir);

  write_file(f.games / "space-miner/1.2.0/bin/Game.exe", "v2");
  // The backup does not hold this file, so it has to be gone afterwards. A restore that merged
  // into the existing folder would leave it.
  write_file(f.games / "space-miner/1.2.0/new-file", "n");
  auto restored = restore_game_backup(f.app, (f.backups / "ULVARA-Backup-space-miner-1.2.0").string(), f.games.string());
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(*restored, game);
  // The old entry is taken out and the restored one added at the end, so {before, game, after}
  // becomes {before, after, game}.
  EXPECT_EQ(f.stored(), (std::vector<InstalledGame>{before, after, game}));
  EXPECT_EQ(tree_snapshot(game.installDir), backed_up);
  // Other version folders stay; no working folder is left.
  EXPECT_EQ(tree_snapshot(older.installDir).size(), 1u);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(f.games / "space-miner")) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"1.1.0", "1.2.0"}));
}

// Into a game folder that is a link: the link is checked as an uninstall checks it, and the
// replaced copy leaves the folder checked, even when another link has taken the game folder's
// place since.
TEST(GameRestore, ALinkedGameFolderIsCheckedAndTheReplacedCopyLeavesTheFolderChecked) {
  BackupFixture f;
  InstalledGame game = write_game_files(f.games, "space-miner", "1.2.0", {{"bin/Game.exe", "v1"}});
  f.store({game});
  ASSERT_TRUE(backup_game(f.app, "space-miner", "1.2.0", f.backups.string()));
  Path backup = f.backups / "ULVARA-Backup-space-miner-1.2.0";
  Path drive = f.home / "drive" / "space-miner";
  fs::create_directories(drive.parent_path());
  // The game folder now lies on the "drive" and is reached through a link of the old name, as if
  // moved to another disk by hand.
  fs::rename(f.games / "space-miner", drive);
  fs::create_directory_symlink(drive, f.games / "space-miner");
  write_file(drive / "notes.txt", "mine");

  // With HOME set to the link's target, the target is the user's home folder and no longer counts
  // as the game's own, so the restore has to stop before it moves anything.
  MapEnvironment environment({{"HOME", drive.string()}});
  f.app.environment = &environment;
  auto tree = tree_snapshot(drive);
  std::string list_before = f.list_text();
  EXPECT_THAT(restore_game_backup(f.app, backup.string(), f.games.string()),
              FailsWith("Could not remove the managed game folder: it is a link to " + fs::canonical(drive).string() +
                        ", which is not this game's own folder"));
  EXPECT_EQ(tree_snapshot(drive), tree);
  EXPECT_EQ(f.list_text(), list_before);

  // Under the real environment the same link is accepted, so the second half gets past the check
  // that failed above.
  f.app.environment = &real_environment();
  Path home = f.home / "home" / "space-miner";
  // A folder with the aside folder's very name, but holding something else. Deleting by the path
  // through `games` after the link has changed would hit this one.
  write_file(home / ".1.2.0~previous" / "thesis.odt", "thesis");
  // The hook runs as the list is renamed into place: the replaced version is already aside and not
  // yet deleted. That is the gap in which a switched link could misdirect the deletion.
  f.fs.on_call(FsOp::rename, testing::is_installed_games_temporary, [&](const Path&) {
    // A link cannot be created over an existing name, so it is made as `new` and renamed over the
    // old link, which swaps the two in one step.
    fs::create_directory_symlink(home, f.games / "new");
    fs::rename(f.games / "new", f.games / "space-miner");
  });
  ASSERT_THAT(restore_game_backup(f.app, backup.string(), f.games.string()), Succeeds());
  EXPECT_EQ(read_file(home / ".1.2.0~previous" / "thesis.odt"), "thesis");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(drive)) names.insert(e.path().filename());
  // The aside folder is gone from the drive, so it was deleted in the folder that was checked. The
  // user's notes.txt stays.
  EXPECT_EQ(names, (std::set<std::string>{"1.2.0", "notes.txt"}));
}

// The restored entry replaces every entry of the slug: the versions in a game folder of
// another root would stay on disk with nothing naming them, and an uninstall would leave them.
TEST(GameRestore, RefusedWhileTheGameIsInstalledUnderAnotherRoot) {
  BackupFixture f;
  InstalledGame game = write_game_files(f.games, "space-miner", "1.2.0");
  // Version 2.0 is on disk without an entry, the kind of folder that would be left behind if the
  // game's entry moved to another root.
  write_game_files(f.games, "space-miner", "2.0", {{"Game.exe", "kept"}});
  f.store({game});
  ASSERT_TRUE(backup_game(f.app, "space-miner", "1.2.0", f.backups.string()));
  Path backup = f.backups / "ULVARA-Backup-space-miner-1.2.0";
  auto games_before = tree_snapshot(f.games);
  auto list_before = f.list_text();
  Path other_root = f.home / "other-root";
  EXPECT_THAT(restore_game_backup(f.app, backup.string(), other_root.string()),
              FailsWith("This game is installed in " + (f.games / "space-miner").string() + ". Restore it into " +
                        f.games.string() + ", or move the game to this destination first, so that no installed "
                        "version is left behind."));
  EXPECT_EQ(tree_snapshot(f.games), games_before);
  EXPECT_EQ(f.list_text(), list_before);
  // The refusal comes before the game folder is made under the new root.
  EXPECT_FALSE(fs::exists(other_root / "space-miner"));
  // Into the root that holds it, the restore replaces the version and keeps the others.
  ASSERT_THAT(restore_game_backup(f.app, backup.string(), f.games.string()), Succeeds());
  EXPECT_EQ(read_file(f.games / "space-miner/2.0/Game.exe"), "kept");
}

// Slug and version come from the manifest, so the backup folder's name plays no part in a restore.
TEST(GameRestore, ARenamedBackupFolderRestoresAllTheSame) {
  BackupFixture f;
  InstalledGame game = write_game_files(f.games, "space-miner", "1.2.0");
  f.store({game});
  ASSERT_TRUE(backup_game(f.app, "space-miner", "1.2.0", f.backups.string()));
  fs::rename(f.backups / "ULVARA-Backup-space-miner-1.2.0", f.backups / "my copy");
  // The list still names the old root, but with no game folder there nothing can be left behind,
  // so restoring to another root is allowed.
  fs::remove_all(f.games / "space-miner");  // the drive that held it is gone: repaired onto another
  auto restored = restore_game_backup(f.app, (f.backups / "my copy").string(), (f.home / "new-root").string());
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(restored->installDir, (f.home / "new-root/space-miner/1.2.0").string());
  EXPECT_EQ(f.stored(), std::vector<InstalledGame>{*restored});
}

// Working folders left by an earlier restore that failed.
TEST(GameRestore, LeftoversOfAnEarlierRestore) {
  BackupFixture f;
  Path backup = f.hand_made_backup(manifest_with(R"("bin\\Game.exe")"), {{"bin/Game.exe", "backup"}});
  Path game_folder = f.games / "space-miner";
  Path version = game_folder / "1.2.0";

  // A stale temporary copy is replaced.
  write_file(game_folder / ".1.2.0~restore-temp/stale.txt", "x");
  ASSERT_TRUE(restore_game_backup(f.app, backup.string(), f.games.string()));
  // The exact comparison proves that stale.txt did not get into the version folder, as it would if
  // the copy went into the old temporary folder.
  EXPECT_EQ(tree_snapshot(version), (GameFileContents{{"bin", "dir"}, {"bin/Game.exe", "backup"}}));

  // Beside a version folder, an aside folder is stale and removed.
  write_file(game_folder / ".1.2.0~previous/partial.txt", "x");
  ASSERT_TRUE(restore_game_backup(f.app, backup.string(), f.games.string()));
  EXPECT_FALSE(fs::exists(game_folder / ".1.2.0~previous"));

  // Without a version folder it is the only copy: it goes back before anything else happens.
  fs::rename(version, game_folder / ".1.2.0~previous");
  // The text differs from the backup's "backup", so the check below can tell which copy ended up
  // in the version folder.
  write_file(game_folder / ".1.2.0~previous/bin/Game.exe", "only copy");
  // Failing at the list forces a full swap and its rollback after the old copy was put back. Had
  // the aside folder been treated as stale, "only copy" would be lost by then.
  f.fs.fail(FsOp::rename, EIO, testing::is_installed_games_temporary);
  EXPECT_THAT(restore_game_backup(f.app, backup.string(), f.games.string()), FailsWith(kIoError));
  EXPECT_EQ(read_file(version / "bin/Game.exe"), "only copy");
  EXPECT_FALSE(fs::exists(game_folder / ".1.2.0~previous"));
}

// An installed version and a backup of the same version with different contents, so that a
// snapshot tells which of the two is in a folder. The paths of both working folders are spelled
// out for faults to match.
struct RestoreFaultFixture : BackupFixture {
  Path game_folder = games / "space-miner";
  Path version = game_folder / "1.2.0";
  Path temporary = game_folder / ".1.2.0~restore-temp";
  Path aside = game_folder / ".1.2.0~previous";
  Path backup;
  InstalledGame installed;
  std::string list_before;
  GameFileContents old_files;

  RestoreFaultFixture() {
    installed = write_game_files(games, "space-miner", "1.2.0", {{"bin/Game.exe", "installed"}});
    backup = hand_made_backup(manifest_with(R"("bin\\Game.exe")"), {{"bin/Game.exe", "backup"}, {"b.dat", "b"}});
    store({installed, write_game_files(games, "other", "1")});
    // Taken after the list is saved, as the state that a failed restore has to leave. The second
    // game in the list shows whether unrelated entries survive.
    list_before = list_text();
    old_files = tree_snapshot(version);
  }
  Result<InstalledGame> restore() { return restore_game_backup(app, backup.string(), games.string()); }
};

// Each failure after the copy started: the installed version and the list stay as they were,
// and no copy that is the only one of its version is deleted.
TEST(GameRestore, RollbackOfEveryFailure) {
  struct Case {
    const char* what;
    std::function<void(RestoreFaultFixture&)> inject;
    std::string message;
    bool temporary_left;  // the completed copy stays for the next restore to remove
  };
  // Faults on `rename_no_replace` match the path being moved, which picks the step: the version
  // folder is moved aside, the temporary one into its place. Up to the move aside, a failure
  // leaves the complete copy behind; later ones put the old version back and remove the copy.
  const Case cases[] = {
      {"copy",
       [](RestoreFaultFixture& f) { f.fs.fail(FsOp::copy_file, EIO, [](const Path& p) { return p.filename() == "b.dat"; }); },
       "Could not copy ~/hand-made/game/b.dat: " + kIoError, false},
      // Read before the copy is made, for the game's other folders: nothing is copied.
      {"list unreadable",
       [](RestoreFaultFixture& f) { write_file(f.data() / "installed_games.json", "[}"); },
       "", false},
      {"stale aside folder cannot be removed",
       [](RestoreFaultFixture& f) {
         // With a version folder in place this aside folder is stale and is to be deleted.
         // Deleting starts with a rename to another name, so a fault on that rename is enough to
         // stop the restore.
         write_file(f.aside / "stale.txt", "x");
         f.fs.fail(FsOp::rename_no_replace, EACCES, [&f](const Path& p) { return p == f.aside; });
       },
       "Permission denied (os error 13)", true},
      {"version folder cannot be moved aside",
       [](RestoreFaultFixture& f) {
         f.fs.fail(FsOp::rename_no_replace, EBUSY, [&f](const Path& p) { return p == f.version; });
       },
       "Could not stage current installation: Device or resource busy (os error 16)", true},
      {"copy cannot take the version folder's place",
       [](RestoreFaultFixture& f) {
         f.fs.fail(FsOp::rename_no_replace, EIO, [&f](const Path& p) { return p == f.temporary; });
       },
       kIoError, false},
      {"list cannot be written",
       [](RestoreFaultFixture& f) {
         f.fs.fail(FsOp::rename, ENOSPC, testing::is_installed_games_temporary);
       },
       "No space left on device (os error 28)", false},
  };
  for (const auto& c : cases) {
    // A new fixture for each case keeps the leftovers of one failure out of the next.
    RestoreFaultFixture f;
    c.inject(f);
    // Read after the fault is set up and not taken from the fixture, because one case damages the
    // list file itself and the damaged text has to stay as it is.
    std::string list_before = f.list_text();
    auto restored = f.restore();
    ASSERT_FALSE(restored) << c.what;
    // The case without a message checks just that the restore fails and changes nothing, not the
    // wording.
    if (!c.message.empty()) {
      std::string message = c.message;  // "~" stands for the fixture's home
      if (auto at = message.find('~'); at != std::string::npos) message.replace(at, 1, f.home.path().string());
      EXPECT_EQ(restored.error(), message) << c.what;
    }
    EXPECT_EQ(tree_snapshot(f.version), f.old_files) << c.what;
    EXPECT_EQ(f.list_text(), list_before) << c.what;
    EXPECT_EQ(fs::exists(f.temporary), c.temporary_left) << c.what;
    if (c.temporary_left) {
      // A temporary folder left behind holds the full copy, not a part of one.
      EXPECT_EQ(tree_snapshot(f.temporary), tree_snapshot(f.backup / "game")) << c.what;
    }

    // The next restore, without the fault, succeeds and leaves no working folder.
    f.fs.clear();
    // This fault is a damaged file and not an armed one, so `clear()` does not undo it; a readable
    // list has to be written.
    if (std::string(c.what) == "list unreadable") f.store({});
    auto again = f.restore();
    ASSERT_TRUE(again) << c.what << ": " << again.error();
    EXPECT_EQ(tree_snapshot(f.version), tree_snapshot(f.backup / "game")) << c.what;
    EXPECT_FALSE(fs::exists(f.temporary)) << c.what;
    EXPECT_FALSE(fs::exists(f.aside)) << c.what;
  }
}

TEST(GameRestore, WhenTheReplacedFolderCannotGoBackItStaysAsideAndIsNeverDeleted) {
  RestoreFaultFixture f;
  // The copy cannot take the version folder's place, and the replaced folder cannot return.
  f.fs.fail(FsOp::rename_no_replace, EIO, [&f](const Path& p) { return p == f.temporary || p == f.aside; });
  // The error of the step that failed first is answered; the failed attempt to put the old folder
  // back does not replace it.
  EXPECT_THAT(f.restore(), FailsWith(kIoError));
  EXPECT_FALSE(fs::exists(f.version));
  // At this point the aside folder is the installed version's sole copy on disk, which is why it
  // has to be complete.
  EXPECT_EQ(tree_snapshot(f.aside), f.old_files);
  EXPECT_EQ(f.list_text(), f.list_before);

  // A later restore that fails at the list puts it back where it belongs.
  f.fs.clear();
  // The next restore first moves the aside folder back to the version's name, then swaps as usual.
  // The failure at the list undoes that swap, which leaves the old files in place under their
  // proper name.
  f.fs.fail(FsOp::rename, ENOSPC, testing::is_installed_games_temporary);
  EXPECT_THAT(f.restore(), FailsWith("No space left on device (os error 28)"));
  EXPECT_EQ(tree_snapshot(f.version), f.old_files);
  EXPECT_FALSE(fs::exists(f.aside));
  EXPECT_EQ(f.list_text(), f.list_before);
}

TEST(GameRestore, WhenTheNewCopyCannotLeaveAfterAFailedSaveBothCopiesStay) {
  RestoreFaultFixture f;
  f.fs.fail(FsOp::rename, ENOSPC, testing::is_installed_games_temporary);
  // The version folder is moved twice: first the old one aside, then, after the failed save, the
  // new copy out of the way. Letting one matching call pass makes the fault hit the second move.
  f.fs.fail(FsOp::rename_no_replace, EIO, [&f](const Path& p) { return p == f.version; }, /*after=*/1);
  EXPECT_THAT(f.restore(), FailsWith("No space left on device (os error 28)"));
  // With the name still taken by the new copy, the old folder cannot return. Neither is deleted:
  // the new files stay at the listed path and the old ones aside.
  EXPECT_EQ(tree_snapshot(f.version), tree_snapshot(f.backup / "game"));
  EXPECT_EQ(tree_snapshot(f.aside), f.old_files);
  EXPECT_EQ(f.list_text(), f.list_before);
}

TEST(GameRestore, AFailedSaveWithoutAnEarlierVersionRemovesTheNewFolder) {
  BackupFixture f;
  Path backup = f.hand_made_backup(manifest_with(R"("bin\\Game.exe")"));
  // Saving an empty list creates the file, so there is a text to compare with after the failure.
  f.store({});
  std::string list_before = f.list_text();
  f.fs.fail(FsOp::rename, ENOSPC, testing::is_installed_games_temporary);
  EXPECT_THAT(restore_game_backup(f.app, backup.string(), f.games.string()),
            FailsWith("No space left on device (os error 28)"));
  // No earlier version has to go back, so the rollback consists of removing the new folder. The
  // game folder itself stays, empty.
  EXPECT_TRUE(fs::is_empty(f.games / "space-miner"));
  EXPECT_EQ(f.list_text(), list_before);
}

TEST(GameRestore, AnAsideFolderThatCannotBeRemovedAfterSuccessIsRemovedNextTime) {
  RestoreFaultFixture f;
  // It leaves its name before it is deleted: what is left of it never passes for a complete copy.
  f.fs.fail(FsOp::remove_file, EACCES, [](const Path& p) {
    // Matches Game.exe two levels below the renamed folder, as in .1.2.0~deleting-x/bin/Game.exe,
    // so removals elsewhere go through.
    return p.filename() == "Game.exe" &&
           p.parent_path().parent_path().filename().string().starts_with(".1.2.0~deleting-");
  });
  auto restored = f.restore();
  // The list is already written when the old copy is deleted, so a failure there does not turn the
  // finished restore into an error.
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(tree_snapshot(f.version), tree_snapshot(f.backup / "game"));
  EXPECT_FALSE(fs::exists(f.aside));
  // Working folders begin with a dot and version folders here do not, so the dot is enough to list
  // what was left over.
  auto working = [&f] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(f.game_folder))
      if (e.path().filename().string().starts_with(".")) names.push_back(e.path().filename().string());
    return names;
  };
  // The one left is the folder renamed for deletion, with the file that could not be removed.
  ASSERT_EQ(working().size(), 1u);
  f.fs.clear();
  ASSERT_TRUE(f.restore());
  // The second restore clears the earlier remainder as well as the aside folder of its own swap.
  EXPECT_EQ(working(), std::vector<std::string>{});
}

}  // namespace
}  // namespace ulvara
