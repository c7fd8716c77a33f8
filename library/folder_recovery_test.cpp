#include "library/folder_recovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "library/game_backup.h"
#include "library/game_move.h"
#include "library/game_versions.h"
#include "records/game_rules.h"
#include "records/list_store.h"
#include "records/working_folders.h"
#include "tests/support/app_fixture.h"
#include "tests/support/game_files.h"
#include "tests/support/tree_snapshot.h"

namespace ulvara {
namespace {

namespace fs = std::filesystem;
using testing::FsOp;
using testing::read_file;
using testing::write_file;
using testing::write_game_files;

// Processes that have ended, except the ones named running.
class SomeProcesses final : public Processes {
 public:
  std::set<uint32_t> running;
  SysResult<ProcessOutput> run(const ProcessSpec&) override { return sys_fail(ENOSYS); }
  SysStatus start(const ProcessSpec&) override { return sys_fail(ENOSYS); }
  bool is_running(uint32_t process_id) override { return running.contains(process_id); }
};

constexpr uint32_t kEnded = 4000;
constexpr uint32_t kRunning = 4001;

struct RecoveryTest : ::testing::Test {
  testing::AppFixture f;
  SomeProcesses processes;
  Path games = f.data() / "games";
  Path game_folder = games / "star-run";

  RecoveryTest() {
    processes.running = {kRunning};
    f.app.processes = &processes;
  }

  static std::string name(WorkingFolderKind kind, const std::string& base, uint32_t process = kEnded) {
    RunSuffix run{process, 1'700'000'000'000'000'000ull};
    return working_folder_name(kind, base, &run);
  }

  // The lock's file exists from the first pass on; made before a test takes its snapshot.
  void make_lock_file() { ASSERT_TRUE(lock_game_folders(f.app)); }

  RecoveryReport recover(const RecoveryScope& scope = {}) {
    auto report = recover_at_start(f.app, scope);
    EXPECT_TRUE(report && *report);
    return report && *report ? **report : RecoveryReport{};
  }

  std::vector<InstalledGame> stored() {
    auto list = load_installed_games(f.app);
    EXPECT_TRUE(list) << list.error();
    return list.value_or(std::vector<InstalledGame>{});
  }
};

TEST_F(RecoveryTest, FoldersOfARunningProcessAreLeftAlone) {
  auto game = write_game_files(games, "star-run", "1.0");
  ASSERT_TRUE(save_installed_games(f.app, {game}));
  write_file(game_folder / name(WorkingFolderKind::installing, "2.0", kRunning) / "game.exe", "MZ");
  write_file(game_folder / name(WorkingFolderKind::install_previous, "1.0", kRunning) / "bin/Game.exe", "MZ");
  write_file(games / name(WorkingFolderKind::uninstalling, "moon-miner", kRunning) / "1.0/x", "x");
  make_lock_file();
  auto before = testing::tree_snapshot(f.home.path());
  RecoveryReport report = recover();
  EXPECT_EQ(report.done, std::vector<std::string>{});
  EXPECT_EQ(testing::tree_snapshot(f.home.path()), before);
}

TEST_F(RecoveryTest, TheOnlyCopyGoesBackAndAFinishedReplacementsOldCopyGoes) {
  auto game = write_game_files(games, "star-run", "1.0", {{"bin/Game.exe", "new"}});
  ASSERT_TRUE(save_installed_games(f.app, {game}));
  // 0.9 was moved aside by a restore and 0.8 by an install, each killed before the new one came.
  write_file(game_folder / ".0.9.previous/bin/Game.exe", "old 0.9");
  write_file(game_folder / name(WorkingFolderKind::install_previous, "0.8") / "bin/Game.exe", "old 0.8");
  // 1.0 was replaced and recorded; the old copy was not yet deleted.
  write_file(game_folder / name(WorkingFolderKind::install_previous, "1.0") / "bin/Game.exe", "old 1.0");
  recover();
  EXPECT_EQ(read_file(game_folder / "0.9/bin/Game.exe"), "old 0.9");
  EXPECT_EQ(read_file(game_folder / "0.8/bin/Game.exe"), "old 0.8");
  EXPECT_EQ(read_file(game_folder / "1.0/bin/Game.exe"), "new");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(game_folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"0.8", "0.9", "1.0"}));
  EXPECT_EQ(stored(), std::vector<InstalledGame>{game});
}

TEST_F(RecoveryTest, AnUnrecordedReplacementIsUndone) {
  // 1.1 replaced by an install that was killed before the list named it: the list names 1.0.
  auto game = write_game_files(games, "star-run", "1.0");
  write_file(game_folder / "1.1/bin/Game.exe", "new 1.1");
  write_file(game_folder / name(WorkingFolderKind::install_previous, "1.1") / "bin/Game.exe", "old 1.1");
  ASSERT_TRUE(save_installed_games(f.app, {game}));
  recover();
  EXPECT_EQ(read_file(game_folder / "1.1/bin/Game.exe"), "old 1.1");
  EXPECT_TRUE(testing::tree_snapshot(game_folder).size() > 0);
  for (const auto& entry : fs::directory_iterator(game_folder))
    EXPECT_FALSE(is_working_folder_name(entry.path().filename().string())) << entry.path();
}

TEST_F(RecoveryTest, RestoreNamesCountOnlyWhereAGameOfOursLives) {
  // Not recorded, not under the default root, not the command's own: left as it is.
  Path elsewhere = f.home / "elsewhere" / "star-run";
  write_file(elsewhere / ".1.0.restore-temp/x", "x");
  write_file(elsewhere / ".1.0.previous/bin/Game.exe", "MZ");
  auto settings_root = f.home / "elsewhere";
  make_lock_file();
  auto before = testing::tree_snapshot(f.home.path());
  recover({.roots = {settings_root}});
  EXPECT_EQ(testing::tree_snapshot(f.home.path()), before);
  // The restore into that folder judges them.
  recover({.roots = {settings_root}, .game_folders = {elsewhere}});
  EXPECT_EQ(read_file(elsewhere / "1.0/bin/Game.exe"), "MZ");
  EXPECT_FALSE(fs::exists(elsewhere / ".1.0.restore-temp"));
}

// The record names folders outside the known roots; once searched with nothing left, it goes.
// One that does not read is reported and never stops a command, which writes its own.
TEST_F(RecoveryTest, ThePendingWorkRecordLeadsToFoldersNothingElseNames) {
  Path elsewhere = f.home / "elsewhere";
  write_file(elsewhere / name(WorkingFolderKind::backing_up, "ULVARA-Backup-a-1") / "game/x", "x");
  write_file(elsewhere / "star-run" / working_folder_name(WorkingFolderKind::restore_temp, "1.0") / "x", "x");
  ASSERT_TRUE(save_pending_folder_work(f.app, {.roots = {elsewhere}, .game_folders = {elsewhere / "star-run"}}));
  auto report = recover();
  EXPECT_EQ(report.left, std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(elsewhere / "star-run"));
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(f.data() / "pending-folder-work.json"));

  write_file(f.data() / "pending-folder-work.json", "[1]");
  EXPECT_EQ(recover().left, std::vector<std::string>{"The pending folder work record is invalid: not a JSON object"});
  write_file(f.data() / "pending-folder-work.json", R"({"roots": ["/media/x\u0000/y"]})");
  EXPECT_EQ(recover().left, std::vector<std::string>{"The pending folder work record is invalid: `roots`: the path "
                                                     "holds a NUL character, which no file or folder name can hold"});
  write_file(f.data() / "pending-folder-work.json", "[1]");
  {
    auto command = begin_folder_command(f.app, {.roots = {elsewhere}});
    ASSERT_TRUE(command) << command.error();
    EXPECT_EQ(load_pending_folder_work(f.app).value(), RecoveryScope{.roots = {elsewhere}});
  }
  EXPECT_FALSE(fs::exists(f.data() / "pending-folder-work.json"));
}

TEST_F(RecoveryTest, AKilledUninstallationFinishes) {
  auto star = write_game_files(games, "star-run", "1.0");
  auto moon = write_game_files(games, "moon-miner", "1.0");
  ASSERT_TRUE(save_installed_games(f.app, {star, moon}));
  fs::rename(game_folder, games / name(WorkingFolderKind::uninstalling, "star-run"));
  recover();
  EXPECT_EQ(stored(), std::vector<InstalledGame>{moon});
  EXPECT_EQ(std::distance(fs::directory_iterator(games), fs::directory_iterator()), 1);
}

// An uninstallation killed with a game folder of the game behind a link: the pass finishes it
// as the uninstall does, through the same check, deleting only what the list recorded there.
TEST_F(RecoveryTest, AKilledUninstallationDeletesThroughALinkOnlyWhatTheListRecorded) {
  struct Case {
    std::string name;
    std::string drive_name;  // of the folder the second game folder's link leads to
    bool list_forgot;        // the uninstall was killed after the list forgot the game
    std::set<std::string> left_on_drive;
  };
  const Case cases[] = {
      // A drive plugged in since the uninstall skipped its folder: not the game's own folder.
      {"a link to a folder of another name", "Stuff", false, {"0.9", "Documents", "Music"}},
      {"a link to the game's own folder", "star-run", false, {"Documents", "Music"}},
      {"the list forgot the game", "star-run", true, {"0.9", "Documents", "Music"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto star = write_game_files(games, "star-run", "1.0");
    auto moon = write_game_files(games, "moon-miner", "1.0");
    Path drive = f.home / "usb" / c.drive_name;
    Path linked = f.home / "B" / "star-run";
    auto older = write_game_files(f.home / "B", "star-run", "0.9");
    fs::create_directories(drive.parent_path());
    fs::rename(linked, drive);
    fs::create_directory_symlink(drive, linked);
    write_file(drive / "Documents" / "thesis.odt", "thesis");
    write_file(drive / "Music" / "song", "song");
    std::string aside_name = name(WorkingFolderKind::uninstalling, "star-run");
    if (c.list_forgot) {
      // Killed after the save: the uninstall had named the version it deletes through the link
      // with its own run, and the list no longer records the game.
      ASSERT_TRUE(save_installed_games(f.app, {moon}));
      write_file(drive / name(WorkingFolderKind::deleting, "1.0") / "bin/Game.exe", "MZ game");
      fs::remove_all(game_folder);
      fs::create_directory_symlink(drive, games / aside_name);
    } else {
      ASSERT_TRUE(save_installed_games(f.app, {star, older, moon}));
      fs::rename(game_folder, games / aside_name);
    }
    RecoveryReport report = recover();
    EXPECT_EQ(stored(), std::vector<InstalledGame>{moon});
    std::set<std::string> on_drive;
    for (const auto& e : fs::directory_iterator(drive)) on_drive.insert(e.path().filename().string());
    EXPECT_EQ(on_drive, c.left_on_drive);
    EXPECT_EQ(read_file(drive / "Documents" / "thesis.odt"), "thesis");
    // The link stays while its folder holds anything, where the user made it.
    EXPECT_TRUE(fs::is_symlink(c.list_forgot ? game_folder : linked));
    EXPECT_FALSE(fs::exists(fs::symlink_status(games / aside_name)));
    fs::remove_all(games);
    fs::remove_all(f.home / "B");
    fs::remove_all(f.home / "usb");
  }
}

TEST_F(RecoveryTest, AMovedGamesOldFolderStaysWhileItIsTheOnlyCopy) {
  // The list names the copy, but the copy is not there (an unmounted drive): nothing is deleted.
  auto game = write_game_files(f.home / "unplugged", "star-run", "1.0");
  fs::remove_all(f.home / "unplugged");
  ASSERT_TRUE(save_installed_games(f.app, {game}));
  Path old_copy = games / name(WorkingFolderKind::moved, "star-run");
  write_file(old_copy / "1.0/bin/Game.exe", "MZ game");
  RecoveryReport report = recover();
  EXPECT_TRUE(fs::exists(old_copy / "1.0/bin/Game.exe"));
  ASSERT_EQ(report.left.size(), 1u);
  EXPECT_NE(report.left[0].find(old_copy.string()), std::string::npos) << report.left[0];
}

TEST_F(RecoveryTest, NothingElseIsTouchedAndTheDownloadFilesOfAFinishedInstallationGo) {
  auto game = write_game_files(games, "star-run", "1.0");
  ASSERT_TRUE(save_installed_games(f.app, {game}));
  write_file(game_folder / ".hidden-by-the-user/x", "x");
  write_file(game_folder / "1.0.previous/x", "x");  // no leading point: a version folder
  write_file(games / "notes.txt", "x");
  Path downloads = f.data() / "downloads";
  for (const char* file : {"star-run-1.0.zip.part", "star-run-1.0.progress", "star-run-2.0.zip.part",
                           "star-run-2.0.progress", "moon-miner-1.0.zip.part"})
    write_file(downloads / file, "x");
  recover();
  EXPECT_TRUE(fs::exists(game_folder / ".hidden-by-the-user/x"));
  EXPECT_TRUE(fs::exists(game_folder / "1.0.previous/x"));
  EXPECT_TRUE(fs::exists(games / "notes.txt"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(downloads)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"moon-miner-1.0.zip.part", "star-run-2.0.progress",
                                            "star-run-2.0.zip.part"}));
}

// The page resumes one download a game, of the version it asks for now, and a game's newest
// download is the one it started last: the files of a game's other versions, and progress
// files without their part, can never be resumed and go. What no name tells of, and the files
// of a download this process runs, stay.
TEST_F(RecoveryTest, DownloadFilesNoDownloadCanResumeGo) {
  Path downloads = f.data() / "downloads";
  auto now = fs::file_time_type::clock::now();
  auto file = [&](const std::string& name, int hours_ago) {
    write_file(downloads / name, "x");
    fs::last_write_time(downloads / name, now - std::chrono::hours(hours_ago));
  };
  file("star-run-1.1.zip.part", 2);
  file("star-run-1.1.progress", 0);
  file("star-run-1.2.zip.part", 1);
  file("star-run-1.2.progress", 1);
  file("star-run-1.2.progress.tmp", 1);
  file("star-1.0.zip.part", 5);         // another game, named alike
  file("moon-miner-1.0.progress", 0);   // no part: a download starts from 0 anyway
  file("moon-miner-1.0.progress.tmp", 0);
  file("echo-valley-1.0.zip.part", 3);  // started at the same time: neither is known to be older
  file("echo-valley-2.0.zip.part", 3);
  file("portal-2-1.0.zip.part", 4);     // portal-2 at 1.0, or portal at 2-1.0
  file("portal-2-1.1.zip.part", 1);
  file("field-day-1.0.zip.part", 4);    // running here
  file("field-day-2.0.zip.part", 1);
  file("notes.txt", 9);
  DownloadFilesInUse running("field-day");

  recover();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(downloads)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"echo-valley-1.0.zip.part", "echo-valley-2.0.zip.part",
                                            "field-day-1.0.zip.part", "field-day-2.0.zip.part", "notes.txt",
                                            "portal-2-1.0.zip.part", "portal-2-1.1.zip.part", "star-1.0.zip.part",
                                            "star-run-1.2.progress", "star-run-1.2.progress.tmp",
                                            "star-run-1.2.zip.part"}));
}

TEST_F(RecoveryTest, AtStartItGivesWayToAnotherHolderOfTheLock) {
  auto held = lock_game_folders(f.app);
  ASSERT_TRUE(held);
  std::optional<Result<std::optional<RecoveryReport>>> outcome;
  std::thread([&] { outcome = recover_at_start(f.app); }).join();
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_FALSE(**outcome);
}

TEST_F(RecoveryTest, WorkingFoldersAreNeverVersions) {
  auto game = write_game_files(games, "star-run", "1.0");
  ASSERT_TRUE(save_installed_games(f.app, {game}));
  for (const std::string& working :
       {name(WorkingFolderKind::installing, "2.0", kRunning), name(WorkingFolderKind::install_previous, "1.0", kRunning),
        std::string(".1.0.restore-temp"), std::string(".1.0.previous"),
        name(WorkingFolderKind::registering, "3.0", kRunning)})
    write_file(game_folder / working / "game.exe", "MZ");
  auto info = get_game_library_info(f.app, "star-run");
  ASSERT_TRUE(info) << info.error();
  ASSERT_EQ(info->versions.size(), 1u);
  EXPECT_EQ(info->versions[0].version, "1.0");
  EXPECT_EQ(activate_game_version(f.app, "star-run", name(WorkingFolderKind::installing, "2.0", kRunning)),
            Result<InstalledGame>(fail(kInvalidIdentifierText)));
  EXPECT_EQ(activate_game_version(f.app, "star-run", ".1.0.previous"),
            Result<InstalledGame>(fail("That version is not installed.")));
}

// A game kept on another drive: its recorded game folder is a link to the folder that holds its
// versions. What a killed restore or install left in that folder is finished or undone as in a
// real game folder; the user's own things there stay, and so does the link.
TEST_F(RecoveryTest, WorkLeftInALinkedGameFolderIsFinishedAsInARealOne) {
  using Files = std::map<std::string, std::string>;
  struct Case {
    std::string what;
    Files left;      // below the drive's game folder, beside the recorded 1.0 unless replaced
    Files expected;  // the drive's game folder afterwards
  };
  const std::string previous = working_folder_name(WorkingFolderKind::restore_previous, "1.0");
  const std::string restore_temp = working_folder_name(WorkingFolderKind::restore_temp, "1.0");
  const Case cases[] = {
      {"a restore killed between its renames",
       {{previous + "/bin/Game.exe", "old"}, {restore_temp + "/bin/Game.exe", "new"}},
       {{"1.0/bin/Game.exe", "old"}}},
      {"a restore killed before its copy was checked",
       {{"1.0/bin/Game.exe", "old"}, {restore_temp + "/bin/Game.exe", "half"}},
       {{"1.0/bin/Game.exe", "old"}}},
      {"a restore killed after its second rename (the list names 1.0 all the same)",
       {{previous + "/bin/Game.exe", "old"}, {"1.0/bin/Game.exe", "new"}},
       {{"1.0/bin/Game.exe", "new"}}},
      {"an install killed while it extracted",
       {{"1.0/bin/Game.exe", "old"}, {name(WorkingFolderKind::installing, "2.0") + "/game.exe", "half"}},
       {{"1.0/bin/Game.exe", "old"}}},
      {"an install of another version killed before the list named it",
       {{"1.0/bin/Game.exe", "old"}, {"2.0/bin/Game.exe", "new 2.0"},
        {name(WorkingFolderKind::install_previous, "2.0") + "/bin/Game.exe", "old 2.0"}},
       {{"1.0/bin/Game.exe", "old"}, {"2.0/bin/Game.exe", "old 2.0"}}},
  };
  Path drive = f.home / "drive" / "star-run";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(f.home / "drive");
    fs::remove_all(games);
    for (const auto& [path, contents] : c.left) write_file(drive / path, contents);
    write_file(drive / "notes.txt", "mine");
    fs::create_directories(games);
    fs::create_directory_symlink(drive, game_folder);
    InstalledGame game{"star-run", "Star Run", "1.0", (game_folder / "1.0").string(),
                       (game_folder / "1.0" / "bin" / "Game.exe").string()};
    ASSERT_TRUE(save_installed_games(f.app, {game}));
    RecoveryReport report = recover();
    EXPECT_EQ(report.left, std::vector<std::string>{});
    Files expected = c.expected;
    expected["notes.txt"] = "mine";
    Files now;
    for (const auto& [path, what] : testing::tree_snapshot(drive))
      if (what != "dir") now[path] = what;
    EXPECT_EQ(now, expected);
    EXPECT_TRUE(fs::is_symlink(game_folder));
    EXPECT_EQ(stored(), std::vector<InstalledGame>{game});
  }
}

// Only a link that the list records as the game's folder, and that passes the check, is
// entered: a link to a folder that is not the game's own is left, and said so.
TEST_F(RecoveryTest, ALinkedGameFolderIsEnteredOnlyWhenRecordedAndChecked) {
  const std::string restore_temp = working_folder_name(WorkingFolderKind::restore_temp, "1.0");
  Path stuff = f.home / "drive" / "Stuff";
  write_file(stuff / "1.0/bin/Game.exe", "MZ");
  write_file(stuff / restore_temp / "x", "x");
  Path other = f.home / "drive" / "moon-miner";
  write_file(other / restore_temp / "x", "x");
  fs::create_directories(games);
  fs::create_directory_symlink(stuff, game_folder);
  fs::create_directory_symlink(other, games / "moon-miner");  // recorded nowhere
  InstalledGame game{"star-run", "Star Run", "1.0", (game_folder / "1.0").string(),
                     (game_folder / "1.0" / "bin" / "Game.exe").string()};
  ASSERT_TRUE(save_installed_games(f.app, {game}));
  make_lock_file();
  auto before = testing::tree_snapshot(f.home.path());
  RecoveryReport report = recover();
  EXPECT_EQ(testing::tree_snapshot(f.home.path()), before);
  ASSERT_EQ(report.left.size(), 1u);
  EXPECT_NE(report.left[0].find("it is a link to " + stuff.string()), std::string::npos) << report.left[0];
}

// Working folders of ours below `folder`.
std::vector<std::string> working_folders_below(const Path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (is_working_folder_name(entry.path().filename().string())) found.push_back(entry.path().string());
  return found;
}

// A folder that only the pending-work record names may be on a drive that is not plugged in,
// or that cannot be read, when the launcher starts: it stays noted, and the first start that
// reaches it finishes what was left there.
TEST(PendingWorkRecord, AFolderOutOfReachStaysNotedUntilAStartReachesIt) {
  struct Case {
    std::string what;
    bool absent;  // else there but unreadable
    WorkingFolderKind left;
  };
  const Case cases[] = {
      {"a move's half copy in a destination that is not there", true, WorkingFolderKind::moving},
      {"a move's half copy in a destination that cannot be read", false, WorkingFolderKind::moving},
      {"a moved game's old folder in a root that is not there", true, WorkingFolderKind::moved},
      {"a moved game's old folder in a root that cannot be read", false, WorkingFolderKind::moved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::AppFixture f;
    SomeProcesses ended;
    f.app.processes = &ended;
    // The list names the game in the default root: a half copy elsewhere was never recorded,
    // an old folder elsewhere was left by a move that had finished.
    ASSERT_TRUE(save_installed_games(f.app, {write_game_files(f.data() / "games", "star-run", "1.0")}));
    Path external = f.home / "external";
    Path leftover = external / RecoveryTest::name(c.left, "star-run");
    write_file(leftover / "1.0/bin/Game.exe", "MZ");
    ASSERT_TRUE(save_pending_folder_work(f.app, {.roots = {external}}));

    Path unplugged = f.home / "unplugged";
    if (c.absent) fs::rename(external, unplugged);
    else f.fs.fail(FsOp::list_directory, EACCES, [&](const Path& p) { return p == external; });
    auto first = recover_at_start(f.app);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->left.size(), 1u);
    EXPECT_EQ(load_pending_folder_work(f.app).value(), RecoveryScope{.roots = {external}});

    if (c.absent) fs::rename(unplugged, external);
    else f.fs.clear();
    auto second = recover_at_start(f.app);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->left, std::vector<std::string>{});
    EXPECT_EQ(working_folders_below(f.home.path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(f.data() / "pending-folder-work.json"));
  }
}

// A command whose clean-up fails may leave something of its own in a folder that only the
// pending-work record names: the record keeps it after the command, and the next start
// removes what was left.
TEST(PendingWorkRecord, ACommandWhoseCleanUpFailedLeavesItsFoldersNoted) {
  auto below_a_working_folder = [](WorkingFolderKind kind) {
    return [kind](const Path& path) {
      for (const auto& part : path)
        if (auto working = parse_working_folder_name(part.native()); working && working->kind == kind) return true;
      return false;
    };
  };
  auto no_space_for = [](const char* name) { return [name](const Path& path) { return path.filename() == name; }; };
  auto undeletable = [&](testing::FaultyFileSystem& fs, WorkingFolderKind kind) {
    fs.fail(FsOp::remove_file, EIO, below_a_working_folder(kind));
    fs.fail(FsOp::remove_directory, EIO, below_a_working_folder(kind));
  };
  struct Case {
    std::string what;
    std::function<void(testing::FaultyFileSystem&)> inject;
    std::function<bool(testing::AppFixture&, const Path& old_root, const Path& external)> command;  // succeeded
  };
  auto move = [](testing::AppFixture& f, const Path&, const Path& external) -> bool {
    return move_game_install(f.app, "star-run", "1.0", external.string()).has_value();
  };
  const Case cases[] = {
      {"a move out of space, whose half copy cannot be deleted",
       [&](testing::FaultyFileSystem& fs) {
         fs.fail(FsOp::copy_file, ENOSPC, no_space_for("level.dat"));
         undeletable(fs, WorkingFolderKind::moving);
       },
       move},
      {"a move whose old folder cannot be deleted",
       [&](testing::FaultyFileSystem& fs) {
         undeletable(fs, WorkingFolderKind::deleting);
       },
       move},
      {"a backup out of space, whose half copy cannot be deleted",
       [&](testing::FaultyFileSystem& fs) {
         fs.fail(FsOp::copy_file, ENOSPC, no_space_for("level.dat"));
         undeletable(fs, WorkingFolderKind::backing_up);
       },
       [](testing::AppFixture& f, const Path&, const Path& external) -> bool {
         return backup_game(f.app, "star-run", "1.0", external.string()).has_value();
       }},
      {"a restore out of space, whose half copy cannot be deleted",
       [&](testing::FaultyFileSystem& fs) {
         fs.fail(FsOp::copy_file, ENOSPC, no_space_for("level.dat"));
         undeletable(fs, WorkingFolderKind::restore_temp);
       },
       [](testing::AppFixture& f, const Path& old_root, const Path& external) -> bool {
         Path backup = f.home / "backup";
         fs::create_directories(backup);
         fs::copy(old_root / "star-run" / "1.0", backup / "game", fs::copy_options::recursive);
         auto game = load_installed_games(f.app).value().at(0);
         write_file(backup / kBackupManifestFile, backup_manifest_text(game, "bin/Game.exe"));
         // Into a root of its own: the game's folder elsewhere goes first.
         EXPECT_TRUE(save_installed_games(f.app, {}));
         return restore_game_backup(f.app, backup.string(), external.string()).has_value();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::AppFixture f;
    // A root that only the game names, and a destination that nothing names.
    Path old_root = f.home / "old-root", external = f.home / "external";
    ASSERT_TRUE(save_installed_games(
        f.app, {write_game_files(old_root, "star-run", "1.0", {{"bin/Game.exe", "MZ"}, {"data/level.dat", "x"}})}));
    c.inject(f.fs);
    ASSERT_FALSE(c.command(f, old_root, external));
    ASSERT_NE(working_folders_below(f.home.path()), std::vector<std::string>{}) << "the clean-up did not fail";
    auto noted = load_pending_folder_work(f.app);
    ASSERT_TRUE(noted) << noted.error();
    EXPECT_FALSE(noted->empty()) << "the record forgot the command's folders";

    f.fs.clear();
    auto next = recover_at_start(f.app);
    ASSERT_TRUE(next && *next);
    EXPECT_EQ((*next)->left, std::vector<std::string>{});
    EXPECT_EQ(working_folders_below(f.home.path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(f.data() / "pending-folder-work.json"));
  }
}

}  // namespace
}  // namespace ulvara
