// The library operations as the page uses them, one ulvara-cmd process per call: a game
// registered from a folder on disk, backed up, uninstalled, restored, moved and switched to
// another version, with the files and installed_games.json checked after every step.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/cmd_runner.h"
#include "tests/support/game_files.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/temp_folder.h"

namespace ulvara {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CmdRunner;
using testing::tree_snapshot;
using testing::GameFileContents;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

json entry(const std::string& version, const fs::path& version_folder, const std::string& executable) {
  return {{"slug", "space-miner"},
          {"name", "Space Miner"},
          {"version", version},
          {"installDir", version_folder.string()},
          {"executablePath", (version_folder / executable).string()}};
}

// The order of the members matters: cmd is initialized from home.path(), so home has to be
// declared first. Each test makes its own Scenario and so begins with a fresh folder and no stored
// games.
struct Scenario {
  TempFolder home;
  CmdRunner cmd{home.path()};

  // Reads the file anew at each call, so the check is on what the last process left on disk and
  // not on what it answered.
  json stored_list() { return json::parse(read_file(cmd.data_folder() / "installed_games.json")); }
  // A game as a user has it somewhere on disk, before the launcher knows it.
  fs::path own_copy(const std::string& version, const GameFileContents& files) {
    // The version in the folder's name keeps the copies of 1.0 and 2.0 apart.
    fs::path folder = home / "downloads" / ("Space Miner " + version);
    for (const auto& [relative, contents] : files) write_file(folder / relative, contents);
    return folder;
  }
};

TEST(LibraryScenario, RegisterBackupUninstallRestoreMoveActivate) {
  Scenario s;
  fs::path library = s.home / "library";
  // The settings are read first and sent back with one field changed, so the other fields keep the
  // values they had.
  json settings = s.cmd.answer("get_download_settings");
  settings["installDirectory"] = library.string();
  // This has to come before the first registration: register_existing_game is given no
  // destination, and its results are expected under this library folder.
  s.cmd.answer("set_download_settings", {{"settings", settings}});

  fs::path v1_source = s.own_copy("1.0", {{"Game.exe", "MZ one"}, {"data/level.dat", "levels 1"}});
  // The executable lies one folder deeper than in 1.0, so a step that kept only its file name, or
  // reused the other version's relative path, would give a wrong entry.
  fs::path v2_source = s.own_copy("2.0", {{"bin/Game.exe", "MZ two"}, {"data/level.dat", "levels 2"}});
  // No file leads to this folder, so a copy that walked over files alone would lose it.
  fs::create_directories(v2_source / "empty");

  // Register 1.0 and back it up.
  json registered = s.cmd.answer("register_existing_game", {{"slug", "space-miner"},
                                                             {"title", "  Space Miner "},
                                                             {"version", "1.0"},
                                                             {"installDir", v1_source.string()},
                                                             {"executablePath", (v1_source / "Game.exe").string()}});
  fs::path game_folder = library / "space-miner";
  EXPECT_EQ(registered, entry("1.0", game_folder / "1.0", "Game.exe"));
  EXPECT_EQ(s.stored_list(), json::array({registered}));
  // The source is read after the registration and serves as the measure until the restore, so
  // registering has to copy the folder and leave the user's own in place.
  EXPECT_EQ(tree_snapshot(game_folder / "1.0"), tree_snapshot(v1_source));

  fs::path backups = s.home / "backups";
  json backup_1 = s.cmd.answer("backup_game", {{"slug", "space-miner"}, {"version", "1.0"},
                                               {"destinationRoot", backups.string()}});
  EXPECT_EQ(backup_1, (backups / "ULVARA-Backup-space-miner-1.0").string());
  EXPECT_EQ(tree_snapshot(backups / "ULVARA-Backup-space-miner-1.0" / "game"), tree_snapshot(v1_source));
  json manifest_1 = json::parse(read_file(backups / "ULVARA-Backup-space-miner-1.0" / "ulvara-backup.json"));
  // The manifest keeps the executable's relative path beside the full record. The record's
  // absolute paths point into the library, while the relative one can be joined to whatever root
  // the backup is restored under.
  EXPECT_EQ(manifest_1, (json{{"executableRelative", "Game.exe"}, {"format", 1}, {"game", registered}}));

  // Register 2.0 beside it and back that up too.
  json registered_2 = s.cmd.answer("register_existing_game",
                                   {{"slug", "space-miner"}, {"title", "Space Miner"}, {"version", "2.0"},
                                    {"installDir", v2_source.string()},
                                    {"executablePath", (v2_source / "bin" / "Game.exe").string()}});
  EXPECT_EQ(registered_2, entry("2.0", game_folder / "2.0", "bin/Game.exe"));
  // The list holds one entry for the slug: 2.0 takes the place of 1.0 there, although the folder
  // of 1.0 stays on disk.
  EXPECT_EQ(s.stored_list(), json::array({registered_2}));
  json backup_2 = s.cmd.answer("backup_game", {{"slug", "space-miner"}, {"version", "2.0"},
                                               {"destinationRoot", backups.string()}});
  fs::path backup_2_folder = backup_2.get<std::string>();
  EXPECT_EQ(tree_snapshot(backup_2_folder / "game"), tree_snapshot(v2_source));
  // The same backup again is refused and changes nothing.
  testing::CmdOutcome again = s.cmd.run("backup_game", {{"slug", "space-miner"}, {"version", "2.0"},
                                                         {"destinationRoot", backups.string()}});
  // A refused command ends with exit code 1 and writes its message, with a line end, to the error
  // stream.
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, "A backup with this name already exists. Choose another destination.\n");

  // Uninstall: both versions go, the list is empty, the backups stay.
  EXPECT_EQ(s.cmd.answer("uninstall_game", {{"slug", "space-miner"}, {"version", "2.0"}}), json::array());
  EXPECT_FALSE(fs::exists(game_folder));
  EXPECT_EQ(s.stored_list(), json::array());
  EXPECT_EQ(s.cmd.answer("get_installed_games"), json::array());

  // Restore both backups under another root; the later one is the game's entry.
  fs::path restored_root = s.home / "restored";
  EXPECT_EQ(s.cmd.answer("restore_game_backup",
                         {{"backupDirectory", backup_1.get<std::string>()}, {"destinationRoot", restored_root.string()}}),
            entry("1.0", restored_root / "space-miner" / "1.0", "Game.exe"));
  json restored_2 = s.cmd.answer("restore_game_backup", {{"backupDirectory", backup_2_folder.string()},
                                                         {"destinationRoot", restored_root.string()}});
  EXPECT_EQ(restored_2, entry("2.0", restored_root / "space-miner" / "2.0", "bin/Game.exe"));
  EXPECT_EQ(s.stored_list(), json::array({restored_2}));
  EXPECT_EQ(tree_snapshot(restored_root / "space-miner" / "1.0"), tree_snapshot(v1_source));
  EXPECT_EQ(tree_snapshot(restored_root / "space-miner" / "2.0"), tree_snapshot(v2_source));
  // Taken now and kept as a value, because the move below removes this folder and there would be
  // nothing left to compare with.
  auto restored_tree = tree_snapshot(restored_root / "space-miner");
  // The two extra entries are the folders 1.0 and 2.0 themselves, which show up only when the
  // snapshot starts one level higher. A working folder left behind by a restore would make the
  // count too large.
  EXPECT_EQ(restored_tree.size(), tree_snapshot(v1_source).size() + tree_snapshot(v2_source).size() + 2);

  // Move the game with both versions to another drive's folder.
  fs::path other_drive = s.home / "other-drive" / "games";
  // The version picks the recorded entry, but the unit that moves is the slug's folder with both
  // versions.
  json moved = s.cmd.answer("move_game_install", {{"slug", "space-miner"}, {"version", "2.0"},
                                                  {"destinationRoot", other_drive.string()}});
  EXPECT_EQ(moved, entry("2.0", other_drive / "space-miner" / "2.0", "bin/Game.exe"));
  EXPECT_EQ(s.stored_list(), json::array({moved}));
  EXPECT_EQ(tree_snapshot(other_drive / "space-miner"), restored_tree);
  EXPECT_FALSE(fs::exists(restored_root / "space-miner"));

  // Switch back to 1.0, which moved along.
  json activated = s.cmd.answer("activate_game_version", {{"slug", "space-miner"}, {"version", "1.0"}});
  // The call passes no path, and the entry has to end in "Game.exe", not in the "bin/Game.exe" of
  // 2.0: the executable belongs to the version and is not carried over from the entry being
  // replaced.
  EXPECT_EQ(activated, entry("1.0", other_drive / "space-miner" / "1.0", "Game.exe"));
  EXPECT_EQ(s.stored_list(), json::array({activated}));
  EXPECT_EQ(s.cmd.answer("get_installed_games"), json::array({activated}));
}

// Apart from the relative path the backup is complete, with its game file present, so the refusal
// can only come from that path. Joined to root/s/1, the two steps up would lead to root/evil.exe,
// outside the version's folder.
TEST(LibraryScenario, RestoreRefusesABadManifestAndCreatesNothing) {
  Scenario s;
  fs::path backup = s.home / "backup";
  write_file(backup / "game" / "Game.exe", "MZ");
  // In a raw string the doubled backslashes stay doubled, and the JSON parser then reads each pair
  // as one. The two adjacent literals form a single text.
  write_file(backup / "ulvara-backup.json",
             R"({"format":1,"executableRelative":"..\\..\\evil.exe","game":{"slug":"s","name":"n","version":"1",)"
             R"("installDir":"C:\\x","executablePath":"C:\\x\\Game.exe"}})");
  testing::CmdOutcome refused =
      s.cmd.run("restore_game_backup", {{"backupDirectory", backup.string()}, {"destinationRoot", (s.home / "root").string()}});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "Backup contains an invalid executable path.\n");
  // Even the destination root is missing, so the manifest has to be checked before the first
  // folder is made.
  EXPECT_FALSE(fs::exists(s.home / "root"));
  EXPECT_FALSE(fs::exists(s.cmd.data_folder() / "installed_games.json"));
}

TEST(LibraryScenario, SoftwareEntriesThroughTheCommandLine) {
  Scenario s;
  write_file(s.home / "apps" / "Editor.exe", "MZ");
  json added = s.cmd.answer("add_software", {{"name", " Editor "}, {"version", ""},
                                             {"executablePath", (s.home / "apps" / "Editor.exe").string()},
                                             {"accessEmail", ""}, {"price", ""}, {"description", "Text"},
                                             {"imageUrl", ""}});
  // An ASSERT, because the lines below index the first element and take the id that the later
  // commands need.
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]["name"], "Editor");
  // Adding replaces an empty version with this text, while the update further down stores a blank
  // one as an empty string.
  EXPECT_EQ(added[0]["version"], "Not specified");
  std::string id = added[0]["id"];
  EXPECT_EQ(s.cmd.answer("get_software"), added);
  EXPECT_EQ(json::parse(read_file(s.cmd.data_folder() / "library.json")), added);

  // The path differs from the stored one in case only. On a file system that tells case apart no
  // such file exists yet, and that is reported before the list is searched for a duplicate.
  testing::CmdOutcome duplicate =
      s.cmd.run("add_software", {{"name", "Again"}, {"version", "1"},
                                 {"executablePath", (s.home / "APPS" / "editor.EXE").string()}, {"accessEmail", ""},
                                 {"price", ""}, {"description", ""}, {"imageUrl", ""}});
  EXPECT_EQ(duplicate.err, "That file could not be found. Check the path and try again.\n");
  // With the file in place the same call gets as far as the duplicate check, which has to ignore
  // case to find the entry for apps/Editor.exe.
  write_file(s.home / "APPS" / "editor.EXE", "MZ");
  duplicate = s.cmd.run("add_software", {{"name", "Again"}, {"version", "1"},
                                         {"executablePath", (s.home / "APPS" / "editor.EXE").string()},
                                         {"accessEmail", ""}, {"price", ""}, {"description", ""}, {"imageUrl", ""}});
  EXPECT_EQ(duplicate.err, "That application is already in your library.\n");

  json updated = s.cmd.answer("update_software", {{"id", id}, {"name", "Editor 2"}, {"version", " "},
                                                  {"accessEmail", ""}, {"price", ""}, {"description", ""},
                                                  {"imageUrl", "https://img.example/e.png"}});
  EXPECT_EQ(updated[0]["name"], "Editor 2");
  EXPECT_EQ(updated[0]["version"], "");
  EXPECT_EQ(s.cmd.run("update_software", {{"id", id}, {"name", "x"}, {"version", ""}, {"accessEmail", ""},
                                          {"price", ""}, {"description", ""}, {"imageUrl", "http://img"}})
                .err,
            "Image URL must use HTTPS.\n");
  // Deleting the file leaves the entry in the list, so the launch has to look at the disk again.
  // The removal after it must work without the file.
  fs::remove(s.home / "apps" / "Editor.exe");
  EXPECT_EQ(s.cmd.run("launch_software", {{"id", id}}).err, "The executable is no longer at its saved location.\n");
  EXPECT_EQ(s.cmd.answer("remove_software", {{"id", id}}), json::array());
  // Removing an id that is already gone is an error, not a silent success.
  EXPECT_EQ(s.cmd.run("remove_software", {{"id", id}}).err, "Application not found in the library.\n");
}

}  // namespace
}  // namespace ulvara
