// The library operations as the page uses them, one ulvara-cmd process per call: a game
// registered from a folder on disk, backed up, uninstalled, restored, moved and switched to
// another version, with the files and installed_games.json checked after every step.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/cmd_runner.h"
#include "tests/support/game_files.h"
#include "tests/support/temp_folder.h"

namespace ulvara {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CmdRunner;
using testing::folder_snapshot;
using testing::GameFileContents;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

struct Scenario {
  TempFolder home;
  CmdRunner cmd{home.path()};

  json stored_list() { return json::parse(read_file(cmd.data_folder() / "installed_games.json")); }
  // A game as a user has it somewhere on disk, before the launcher knows it.
  fs::path own_copy(const std::string& version, const GameFileContents& files) {
    fs::path folder = home / "downloads" / ("Space Miner " + version);
    for (const auto& [relative, contents] : files) write_file(folder / relative, contents);
    return folder;
  }
};

TEST(LibraryScenario, RestoreRefusesABadManifestAndCreatesNothing) {
  Scenario s;
  fs::path backup = s.home / "backup";
  write_file(backup / "game" / "Game.exe", "MZ");
  write_file(backup / "ulvara-backup.json",
             R"({"format":1,"executableRelative":"..\\..\\evil.exe","game":{"slug":"s","name":"n","version":"1",)"
             R"("installDir":"C:\\x","executablePath":"C:\\x\\Game.exe"}})");
  testing::CmdOutcome refused =
      s.cmd.run("restore_game_backup", {{"backupDirectory", backup.string()}, {"destinationRoot", (s.home / "root").string()}});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "Backup contains an invalid executable path.\n");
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
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]["name"], "Editor");
  EXPECT_EQ(added[0]["version"], "Not specified");
  std::string id = added[0]["id"];
  EXPECT_EQ(s.cmd.answer("get_software"), added);
  EXPECT_EQ(json::parse(read_file(s.cmd.data_folder() / "library.json")), added);

  testing::CmdOutcome duplicate =
      s.cmd.run("add_software", {{"name", "Again"}, {"version", "1"},
                                 {"executablePath", (s.home / "APPS" / "editor.EXE").string()}, {"accessEmail", ""},
                                 {"price", ""}, {"description", ""}, {"imageUrl", ""}});
  EXPECT_EQ(duplicate.err, "That file could not be found. Check the path and try again.\n");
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
  fs::remove(s.home / "apps" / "Editor.exe");
  EXPECT_EQ(s.cmd.run("launch_software", {{"id", id}}).err, "The executable is no longer at its saved location.\n");
  EXPECT_EQ(s.cmd.answer("remove_software", {{"id", id}}), json::array());
  EXPECT_EQ(s.cmd.run("remove_software", {{"id", id}}).err, "Application not found in the library.\n");
}

}  // namespace
}  // namespace ulvara
