// Every folder command and the install's swap, killed after each of its file-system steps in
// turn (FaultyFileSystem's simulated crash at step N, N = 1, 2, … until the operation runs to
// its end), then the recovery pass of the next start (library/folder_recovery.h):
// - the list is the one from before or the one from after the operation;
// - every recorded game has its complete folder, and every version folder on disk is one of
//   the complete folders from before or after (never a half copy, never a half deletion); the
//   game folders that are links, and the files and links beside the versions, are those of
//   before or of after;
//   with the list from before nothing complete was lost, with the list from after nothing of
//   the old state is left;
// - no working folder of ours is left anywhere, also in a folder that only the pending-work
//   record names (a move's old root, a backup's or restore's destination); a second pass
//   changes nothing;
// - the same command run again reaches the state of an uninterrupted run.
// The *Twice tests also kill the recovery pass after each of its own steps, then recover again.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "install/install_package.h"
#include "library/folder_recovery.h"
#include "library/game_backup.h"
#include "library/game_move.h"
#include "library/register_game.h"
#include "library/uninstall_game.h"
#include "records/game_rules.h"
#include "records/list_store.h"
#include "records/working_folders.h"
#include "tests/support/app_fixture.h"
#include "tests/support/game_files.h"
#include "tests/support/pe_builder.h"
#include "tests/support/sha256_hex.h"
#include "tests/support/tree_snapshot.h"
#include "tests/support/zip_builder.h"

namespace ulvara {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::SimulatedCrash;
using testing::write_file;
using testing::write_game_files;

// Every process counts as ended: the killed operation ran in this test's own process.
class EndedProcesses final : public Processes {
 public:
  SysResult<ProcessOutput> run(const ProcessSpec&) override { return sys_fail(ENOSYS); }
  SysStatus start(const ProcessSpec&) override { return sys_fail(ENOSYS); }
  bool is_running(uint32_t) override { return false; }
};

using Tree = std::map<std::string, std::string>;

struct CrashFixture : testing::AppFixture {
  EndedProcesses ended;
  MapEnvironment environment;
  Path games;                        // the default install root
  Path elsewhere = home / "elsewhere";  // a destination that no setting names
  Path old_root = home / "old-root";    // a root that only its game names
  Path backups = home / "backups";
  Path chosen = home / "chosen";     // a game folder the user picked

  CrashFixture() : games(data() / "games") {
    app.processes = &ended;
    fs.skip_flushes();
    environment.set("WINDIR", (home / "Windows").string());
    app.environment = &environment;
    write_file(home / "Windows" / "System32" / "kernel32.dll", "");
  }

  void store(const std::vector<InstalledGame>& list) { ASSERT_TRUE(save_installed_games(app, list)); }

  // Paths inside this fixture's home, written the same in every fixture.
  std::string portable(std::string text) const {
    const std::string prefix = home.path().string();
    for (size_t at; (at = text.find(prefix)) != std::string::npos;) text.replace(at, prefix.size(), "~");
    return text;
  }
};

// What the scenario's folders hold.
struct World {
  std::vector<InstalledGame> list;
  std::map<std::string, Tree> versions;  // "~/…/<slug>/<version>" → its tree
  Tree others;                           // game folders that are links, and files and links beside versions
  Tree backups;                          // the backup destination, working folders left out
  bool operator==(const World&) const = default;
};

bool is_ours(const fs::path& name) { return is_working_folder_name(name.string()); }

Tree portable_tree(const CrashFixture& f, const Path& folder) {
  Tree tree;
  for (auto& [path, contents] : testing::tree_snapshot(folder)) tree[path] = f.portable(contents);
  return tree;
}

World observe(CrashFixture& f) {
  World world;
  auto list = load_installed_games(f.app);
  EXPECT_TRUE(list) << list.error();
  for (auto game : list.value_or(std::vector<InstalledGame>{})) {
    game.installDir = f.portable(game.installDir);
    game.executablePath = f.portable(game.executablePath);
    world.list.push_back(game);
  }
  auto other = [&](const fs::directory_entry& entry) {
    world.others[f.portable(entry.path().string())] =
        entry.is_symlink() ? "link " + f.portable(fs::read_symlink(entry.path()).string()) : read_file(entry.path());
  };
  for (const Path& root : {f.games, f.elsewhere, f.old_root}) {
    std::error_code none;
    for (const auto& game : fs::directory_iterator(root, none)) {
      if (is_ours(game.path().filename())) continue;
      if (game.is_symlink()) other(game);
      if (!game.is_directory()) continue;
      for (const auto& version : fs::directory_iterator(game.path(), none)) {
        if (is_ours(version.path().filename())) continue;
        if (version.is_directory())
          world.versions[f.portable(version.path().string())] = portable_tree(f, version.path());
        else
          other(version);
      }
    }
  }
  for (auto& [path, contents] : portable_tree(f, f.backups))
    if (!is_ours(fs::path(path).begin()->string())) world.backups[path] = contents;
  return world;
}

// Working folders of ours below `folder`, as paths.
std::vector<std::string> working_folders_below(const Path& folder) {
  std::vector<std::string> found;
  std::error_code none;
  for (auto it = fs::recursive_directory_iterator(folder, none); it != fs::recursive_directory_iterator();
       it.increment(none))
    if (is_ours(it->path().filename())) found.push_back(it->path().string());
  return found;
}

std::string describe(const World& world) {
  std::string text = "list:";
  for (const auto& g : world.list) text += fmt::format(" {}@{}", g.slug, g.installDir);
  text += "\nversions:";
  for (const auto& [path, tree] : world.versions) text += " " + path;
  text += "\nothers:";
  for (const auto& [path, what] : world.others) text += fmt::format(" {} ({})", path, what);
  text += fmt::format("\nbackup entries: {}", world.backups.size());
  return text;
}

struct Scenario {
  std::string name;
  std::function<void(CrashFixture&)> setup;
  std::function<void(CrashFixture&)> operation;  // its answer does not matter here
};

// The state after the recovery, held against the states before and after the operation.
void check_recovered(CrashFixture& f, const World& before, const World& after) {
  World now = observe(f);
  SCOPED_TRACE("now:\n" + describe(now));
  bool old_list = now.list == before.list;
  bool new_list = now.list == after.list;
  ASSERT_TRUE(old_list || new_list);

  // Every version folder on disk is a complete one of before or after: with the new list, the
  // one of after; with the old list, a recorded one may hold either (a finished replacement whose
  // record did not change), an unrecorded one is as it was (an unrecorded replacement is undone),
  // or a complete new one where there was none.
  auto recorded_now = [&](const std::string& path) {
    return std::any_of(now.list.begin(), now.list.end(), [&](const auto& g) { return g.installDir == path; });
  };
  for (const auto& [path, tree] : now.versions) {
    auto is = [&](const World& w) { return w.versions.contains(path) && w.versions.at(path) == tree; };
    if (new_list && !old_list) {
      EXPECT_TRUE(is(after)) << path << " is not the folder of after";
    } else if (recorded_now(path)) {
      EXPECT_TRUE(is(before) || is(after)) << path << " is no complete version folder";
    } else if (before.versions.contains(path)) {
      EXPECT_TRUE(is(before)) << path << " is not the unrecorded folder of before";
    } else {
      EXPECT_TRUE(is(after)) << path << " is no complete version folder";
    }
  }
  // Nothing complete is lost.
  const World& reference = new_list && !old_list ? after : before;
  for (const auto& [path, tree] : reference.versions) EXPECT_TRUE(now.versions.contains(path)) << path << " was lost";
  // Every recorded game has its folder and executable; with the new list, the new files.
  auto list = load_installed_games(f.app);
  ASSERT_TRUE(list);
  for (const auto& game : *list) {
    EXPECT_TRUE(game_files_present(*f.app.fs, game)) << game.installDir << " is recorded without its executable";
    std::string path = f.portable(game.installDir);
    EXPECT_TRUE(now.versions.contains(path)) << path << " is recorded but missing";
    if (new_list && !old_list && after.versions.contains(path) && now.versions.contains(path)) {
      EXPECT_EQ(now.versions.at(path), after.versions.at(path)) << path;
    }
  }
  EXPECT_TRUE(now.backups == before.backups || now.backups == after.backups) << "a backup is incomplete";
  EXPECT_TRUE(now.others == before.others || now.others == after.others) << "a link or a file beside the versions";
  // Nothing of ours is left, in the known roots nor in the folders that only the pending-work
  // record named; the record itself has served.
  EXPECT_EQ(working_folders_below(f.home.path()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(f.data() / "pending-folder-work.json"));
  // A finished installation's download files go too.
  if (new_list && !old_list) {
    std::error_code none;
    for (const auto& file : fs::directory_iterator(f.data() / "downloads", none))
      ADD_FAILURE() << "left: " << file.path();
  }
}

// The start-up's pass: it knows no command's folders but from the pending-work record.
void recover(CrashFixture& f) {
  auto report = recover_at_start(f.app);
  ASSERT_TRUE(report) << report.error();
  ASSERT_TRUE(*report) << "the game folders' lock was busy";
  for (const auto& line : (*report)->left) ADD_FAILURE() << "left by the recovery: " << line;
}

// After the operation was killed (and maybe the recovery too): the next start, then the checks.
void check_after_crash(CrashFixture& f, const Scenario& scenario, const World& before, const World& after) {
  recover(f);
  check_recovered(f, before, after);
  // A second pass changes nothing.
  auto settled = testing::tree_snapshot(f.home.path());
  recover(f);
  EXPECT_EQ(testing::tree_snapshot(f.home.path()), settled) << "a second recovery pass changed the disk";
  // The same command again ends where an uninterrupted run ends, and leaves nothing of ours.
  scenario.operation(f);
  World retried = observe(f);
  EXPECT_EQ(retried, after) << "after the retry:\n" << describe(retried) << "\nexpected:\n" << describe(after);
  EXPECT_EQ(working_folders_below(f.home.path()), std::vector<std::string>{});
}

struct References {
  World before, after;
};

References references(const Scenario& scenario) {
  CrashFixture f;
  scenario.setup(f);
  World before = observe(f);
  scenario.operation(f);
  World after = observe(f);
  EXPECT_EQ(working_folders_below(f.home.path()), std::vector<std::string>{}) << "an uninterrupted run left them";
  EXPECT_NE(before, after) << "the operation changed nothing";
  return {before, after};
}

// Runs `scenario` killed at step 1, 2, … and answers how many steps it takes in all.
int crash_at_every_step(const Scenario& scenario, const References& refs, bool crash_recovery_too) {
  for (int step = 1;; ++step) {
    for (int recovery_step = 1;; ++recovery_step) {
      SCOPED_TRACE(fmt::format("{}: killed at step {}", scenario.name, step));
      CrashFixture f;
      scenario.setup(f);
      f.fs.crash_at_step(step);
      bool killed = false;
      try {
        scenario.operation(f);
      } catch (const SimulatedCrash&) {
        killed = true;
      }
      // Killed in a step that a destructor took (the pending-work record's removal).
      killed = killed || f.fs.crashed();
      f.fs.clear_crash();
      if (!killed) {
        EXPECT_EQ(observe(f), refs.after);
        return step - 1;
      }
      bool recovery_killed = false;
      if (crash_recovery_too) {
        SCOPED_TRACE(fmt::format("recovery killed at its step {}", recovery_step));
        f.fs.crash_at_step(recovery_step);
        try {
          (void)recover_at_start(f.app);
        } catch (const SimulatedCrash&) {
          recovery_killed = true;
        }
        f.fs.clear_crash();
      }
      check_after_crash(f, scenario, refs.before, refs.after);
      if (::testing::Test::HasFatalFailure()) return -1;
      if (!recovery_killed) break;
    }
  }
}

// ---- the scenarios

const testing::GameFileContents kOld = {{"bin/Game.exe", "MZ old"}, {"data/level.txt", "old level"}};
const testing::GameFileContents kNew = {{"bin/Game.exe", "MZ new"}, {"data/level.txt", "new level"},
                                        {"data/extra.txt", "new"}};

void store_games(CrashFixture& f, std::vector<InstalledGame> list) { f.store(list); }

std::string package_zip(const std::string& marker) {
  testing::ZipBuilder zip;
  zip.add_file("game.exe", testing::PeFixture{.imports = {"KERNEL32.dll"}}.build());
  zip.add_file("data/marker.txt", marker);
  return zip.build();
}

DownloadedPackage downloaded(CrashFixture& f, const std::string& version, const std::string& bytes) {
  Path downloads = f.data() / "downloads";
  DownloadedPackage package;
  package.app = &f.app;
  package.slug = "star-run";
  package.title = "Star Run";
  package.version = version;
  package.part_file = downloads / ("star-run-" + version + ".zip.part");
  package.progress_file = downloads / ("star-run-" + version + ".progress");
  package.install_root = f.games;
  package.total = bytes.size();
  package.downloaded = bytes.size();
  package.expected_sha256 = testing::sha256_hex(bytes);
  return package;
}

// A package downloaded for star-run `version`, left as the download phase leaves it.
void write_download(CrashFixture& f, const std::string& version, const std::string& bytes) {
  DownloadedPackage package = downloaded(f, version, bytes);
  write_file(package.part_file, bytes);
  write_file(package.progress_file, std::to_string(bytes.size()));
}

// The installation phase, when its download is still there (a finished one deleted it).
void install_if_downloaded(CrashFixture& f, const std::string& version, const std::string& bytes) {
  DownloadedPackage package = downloaded(f, version, bytes);
  if (fs::exists(package.part_file)) (void)install_downloaded_package(package);
}

std::vector<Scenario> scenarios() {
  std::vector<Scenario> all;

  // The game's folder in a root that only it names, and a second entry of the slug in another.
  all.push_back({"uninstall_game of a game known in two roots",
                 [](CrashFixture& f) {
                   auto star = write_game_files(f.old_root, "star-run", "1.0", kOld);
                   auto older = write_game_files(f.elsewhere, "star-run", "0.9", kNew);
                   store_games(f, {star, write_game_files(f.games, "moon-miner", "1.0", kOld), older});
                 },
                 [](CrashFixture& f) { (void)uninstall_game(f.app, "star-run", "1.0"); }});

  // A game kept on another drive: its game folder a link to the folder that holds its versions.
  // That folder may hold the user's own file and folders, some named as a version could be, and
  // a version that the list does not record, which all stay, and with them the link; the folder
  // may be named by a second entry too.
  struct LinkedGame {
    std::string name;
    bool users_file, second_entry;
  };
  const LinkedGame linked_games[] = {
      {"uninstall_game of a linked game folder", false, false},
      {"uninstall_game of a linked game folder that holds the user's own things", true, false},
      {"uninstall_game of a linked game folder named by its own path too", false, true},
  };
  for (const LinkedGame& linked : linked_games) {
    all.push_back({linked.name,
                   [=](CrashFixture& f) {
                     auto star = write_game_files(f.elsewhere, "star-run", "1.0", kOld);
                     auto older = write_game_files(f.elsewhere, "star-run", "0.9", kNew);
                     if (linked.users_file) {
                       write_file(f.elsewhere / "star-run" / "notes.txt", "mine");
                       write_file(f.elsewhere / "star-run" / "Saves" / "slot1", "save");
                       write_file(f.elsewhere / "star-run" / "2024" / "photo", "photo");
                     }
                     fs::create_directories(f.old_root);
                     fs::create_directory_symlink(f.elsewhere / "star-run", f.old_root / "star-run");
                     star.installDir = (f.old_root / "star-run" / "1.0").string();
                     star.executablePath = star.installDir + "/bin/Game.exe";
                     auto moon = write_game_files(f.games, "moon-miner", "1.0", kOld);
                     if (linked.second_entry) store_games(f, {star, moon, older});
                     else store_games(f, {star, moon});
                   },
                   [](CrashFixture& f) { (void)uninstall_game(f.app, "star-run", "1.0"); }});
  }

  all.push_back({"uninstall_game",
                 [](CrashFixture& f) {
                   auto star = write_game_files(f.games, "star-run", "1.0", kOld);
                   write_game_files(f.games, "star-run", "0.9", kNew);
                   auto moon = write_game_files(f.games, "moon-miner", "1.0", kOld);
                   store_games(f, {star, moon});
                 },
                 [](CrashFixture& f) { (void)uninstall_game(f.app, "star-run", "1.0"); }});

  all.push_back({"backup_game",
                 [](CrashFixture& f) {
                   store_games(f, {write_game_files(f.games, "star-run", "1.0", kOld)});
                   fs::create_directories(f.backups);
                 },
                 [](CrashFixture& f) { (void)backup_game(f.app, "star-run", "1.0", f.backups.string()); }});

  // The destination is made by the command, and noted only once it is there.
  all.push_back({"backup_game into a folder not made yet",
                 [](CrashFixture& f) { store_games(f, {write_game_files(f.games, "star-run", "1.0", kOld)}); },
                 [](CrashFixture& f) { (void)backup_game(f.app, "star-run", "1.0", f.backups.string()); }});

  // A backup of 1.0 restored over the recorded 1.0.
  auto hand_made_backup = [](CrashFixture& f, const std::string& version) {
    Path backup = f.home / ("ULVARA-Backup-star-run-" + version);
    for (const auto& [relative, contents] : kNew) write_file(backup / "game" / relative, contents);
    InstalledGame game{"star-run", "Star Run", version, "C:\\Games\\star-run\\" + version,
                       "C:\\Games\\star-run\\" + version + "\\bin\\Game.exe"};
    write_file(backup / "ulvara-backup.json", backup_manifest_text(game, "bin\\Game.exe"));
  };
  all.push_back({"restore_game_backup over the recorded version",
                 [=](CrashFixture& f) {
                   store_games(f, {write_game_files(f.games, "star-run", "1.0", kOld)});
                   hand_made_backup(f, "1.0");
                 },
                 [](CrashFixture& f) {
                   (void)restore_game_backup(f.app, (f.home / "ULVARA-Backup-star-run-1.0").string(), f.games.string());
                 }});
  all.push_back({"restore_game_backup of another version",
                 [=](CrashFixture& f) {
                   store_games(f, {write_game_files(f.games, "star-run", "1.0", kOld)});
                   hand_made_backup(f, "2.0");
                 },
                 [](CrashFixture& f) {
                   (void)restore_game_backup(f.app, (f.home / "ULVARA-Backup-star-run-2.0").string(), f.games.string());
                 }});
  // Into a folder that nothing else names: only the pending-work record leads there.
  all.push_back({"restore_game_backup into another root",
                 [=](CrashFixture& f) {
                   store_games(f, {write_game_files(f.games, "moon-miner", "1.0", kOld)});
                   write_game_files(f.elsewhere, "star-run", "1.0", kOld);  // an unrecorded copy there
                   hand_made_backup(f, "1.0");
                 },
                 [](CrashFixture& f) {
                   (void)restore_game_backup(f.app, (f.home / "ULVARA-Backup-star-run-1.0").string(),
                                             f.elsewhere.string());
                 }});

  all.push_back({"restore_game_backup into a root not made yet",
                 [=](CrashFixture& f) {
                   store_games(f, {write_game_files(f.games, "moon-miner", "1.0", kOld)});
                   hand_made_backup(f, "1.0");
                 },
                 [](CrashFixture& f) {
                   (void)restore_game_backup(f.app, (f.home / "ULVARA-Backup-star-run-1.0").string(),
                                             f.elsewhere.string());
                 }});

  all.push_back({"register_existing_game",
                 [](CrashFixture& f) {
                   store_games(f, {write_game_files(f.games, "star-run", "0.9", kOld)});
                   for (const auto& [relative, contents] : kNew) write_file(f.chosen / relative, contents);
                 },
                 [](CrashFixture& f) {
                   (void)register_existing_game(f.app, {"star-run", "Star Run", "1.0", f.chosen.string(),
                                                        (f.chosen / "bin" / "Game.exe").string()});
                 }});

  all.push_back({"move_game_install",
                 [](CrashFixture& f) {
                   auto star = write_game_files(f.games, "star-run", "1.0", kOld);
                   write_game_files(f.games, "star-run", "0.9", kNew);
                   store_games(f, {star, write_game_files(f.games, "moon-miner", "1.0", kOld)});
                 },
                 [](CrashFixture& f) { (void)move_game_install(f.app, "star-run", "1.0", f.elsewhere.string()); }});
  // Out of a game folder that is a link, which also leads to a second recorded version and the
  // user's own file: they stay there, with the link.
  all.push_back({"move_game_install out of a linked game folder",
                 [](CrashFixture& f) {
                   auto star = write_game_files(f.elsewhere, "star-run", "1.0", kOld);
                   auto older = write_game_files(f.elsewhere, "star-run", "0.9", kNew);
                   write_file(f.elsewhere / "star-run" / "notes.txt", "mine");
                   fs::create_directories(f.old_root);
                   fs::create_directory_symlink(f.elsewhere / "star-run", f.old_root / "star-run");
                   for (InstalledGame* game : {&star, &older}) {
                     game->installDir = (f.old_root / "star-run" / game->version).string();
                     game->executablePath = game->installDir + "/bin/Game.exe";
                   }
                   store_games(f, {star, write_game_files(f.games, "moon-miner", "1.0", kOld), older});
                 },
                 [](CrashFixture& f) { (void)move_game_install(f.app, "star-run", "1.0", f.games.string()); }});
  // Out of a root that nothing names once the list names the copy.
  all.push_back({"move_game_install out of a root that only the game names",
                 [](CrashFixture& f) {
                   auto star = write_game_files(f.old_root, "star-run", "1.0", kOld);
                   write_game_files(f.old_root, "star-run", "0.9", kNew);
                   store_games(f, {star});
                 },
                 [](CrashFixture& f) { (void)move_game_install(f.app, "star-run", "1.0", f.elsewhere.string()); }});

  // The install's staging, swap, record and clean-up (the download phase is not run).
  all.push_back({"install_game of a new version",
                 [](CrashFixture& f) {
                   store_games(f, {write_game_files(f.games, "star-run", "1.0", kOld)});
                   write_download(f, "2.0", package_zip("new"));
                 },
                 [](CrashFixture& f) { install_if_downloaded(f, "2.0", package_zip("new")); }});
  all.push_back({"install_game over an installed version folder",
                 [](CrashFixture& f) {
                   write_game_files(f.games, "star-run", "1.0", kOld);  // installed, not the active one
                   store_games(f, {write_game_files(f.games, "star-run", "2.0", kOld)});
                   write_download(f, "1.0", package_zip("new"));
                 },
                 [](CrashFixture& f) { install_if_downloaded(f, "1.0", package_zip("new")); }});

  // The same restores and installs in a game folder that is a link to another drive, which
  // holds a file of the user's beside the versions.
  for (const char* name : {"restore_game_backup over the recorded version", "restore_game_backup of another version",
                           "install_game of a new version", "install_game over an installed version folder"}) {
    auto base = std::find_if(all.begin(), all.end(), [&](const Scenario& s) { return s.name == name; });
    Scenario linked = *base;
    linked.name = std::string(name) + " in a linked game folder";
    linked.setup = [setup = base->setup](CrashFixture& f) {
      setup(f);
      Path drive = f.home / "drive";
      fs::create_directories(drive);
      fs::rename(f.games / "star-run", drive / "star-run");
      write_file(drive / "star-run" / "notes.txt", "mine");
      fs::create_directory_symlink(drive / "star-run", f.games / "star-run");
    };
    all.push_back(std::move(linked));
  }
  return all;
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class CrashRecovery : public ::testing::TestWithParam<Scenario> {};

TEST_P(CrashRecovery, KilledAfterEachStepThenRecovered) {
  References refs = references(GetParam());
  int steps = crash_at_every_step(GetParam(), refs, /*crash_recovery_too=*/false);
  EXPECT_GT(steps, 2);
  ::testing::Test::RecordProperty("steps", steps);
}

TEST_P(CrashRecovery, KilledAfterEachStepAndRecoveryKilledAfterEachOfItsSteps) {
  References refs = references(GetParam());
  EXPECT_GT(crash_at_every_step(GetParam(), refs, /*crash_recovery_too=*/true), 2);
}

std::string scenario_test_name(const ::testing::TestParamInfo<Scenario>& info) {
  std::string name;
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(FolderOperations, CrashRecovery, ::testing::ValuesIn(scenarios()), scenario_test_name);

// A power loss keeps what a rename did only once the folders that hold the old and the new name
// are on disk: every rename of a folder command and of the install is followed by their syncs.
TEST(DurableRenames, EveryRenameIsFollowedBySyncsOfItsFolders) {
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    CrashFixture f;
    scenario.setup(f);
    f.fs.keep_journal();
    scenario.operation(f);
    auto journal = f.fs.journal();
    int renames = 0;
    for (size_t i = 0; i < journal.size(); ++i) {
      if (journal[i].op != testing::FsOp::rename && journal[i].op != testing::FsOp::rename_no_replace) continue;
      ++renames;
      std::vector<Path> synced;
      for (size_t j = i + 1; j < journal.size() && journal[j].op == testing::FsOp::sync_directory; ++j)
        synced.push_back(journal[j].path);
      auto was_synced = [&](const Path& folder) { return std::find(synced.begin(), synced.end(), folder) != synced.end(); };
      EXPECT_TRUE(was_synced(journal[i].to.parent_path())) << journal[i].path << " -> " << journal[i].to;
      EXPECT_TRUE(was_synced(journal[i].path.parent_path())) << journal[i].path << " -> " << journal[i].to;
    }
    EXPECT_GT(renames, 0);
  }
}

// What a power loss would keep, replayed from the journal: a file's data once it is synced, a
// name once the folder that holds it is synced with the name in it, everything below a folder
// whose volume is synced; a rename carries what was kept below its source to its target, whose
// own name waits for its folder's next sync. Everything there before the operation counts as
// kept.
class PowerLossModel {
 public:
  explicit PowerLossModel(const Path& home) : home_(home) {
    for (const auto& path : paths_below(home)) {
      data_.insert(path);
      names_.insert(path);
    }
  }

  // Paths are kept as the real folders spell them: an operation inside a linked game folder
  // works through the link, and what it keeps is checked where the link leads.
  void replay(const std::vector<testing::JournalEntry>& journal) {
    for (const auto& entry : journal) {
      Path path = real_spelling(entry.path);
      switch (entry.op) {
        case testing::FsOp::file_sync:
          data_.insert(path);
          break;
        case testing::FsOp::sync_directory:  // of the folder itself, which may be a link
          for (const auto& name : entry.names) names_.insert(real_spelling(entry.path / "") / name);
          break;
        case testing::FsOp::sync_volume:  // of the whole volume; what lies below `path` is noted
          data_.insert(path);
          for (const auto& name : entry.names) {
            data_.insert(path / name);
            names_.insert(path / name);
          }
          break;
        case testing::FsOp::rename:
        case testing::FsOp::rename_no_replace:
          move(path, real_spelling(entry.to));
          break;
        default:
          ADD_FAILURE() << "unexpected journal entry";
      }
    }
  }

  // What a power loss now would lose of `top`: its name or those of the new folders above it,
  // and the name or data of anything below it.
  std::vector<std::string> lost(const Path& top) const {
    std::vector<std::string> lost;
    for (Path p = top.lexically_normal(); p != home_ && p.has_relative_path(); p = p.parent_path())
      if (!names_.contains(p)) lost.push_back("the name of " + p.string());
    for (const auto& path : paths_below(top)) {
      if (!names_.contains(path)) lost.push_back("the name of " + path.string());
      if (fs::is_regular_file(path) && !data_.contains(path)) lost.push_back("the data of " + path.string());
    }
    return lost;
  }

 private:
  static std::vector<Path> paths_below(const Path& folder) {
    std::vector<Path> paths;
    std::error_code none;
    for (auto it = fs::recursive_directory_iterator(folder, none); it != fs::recursive_directory_iterator();
         it.increment(none))
      paths.push_back(it->path().lexically_normal());
    return paths;
  }

  static Path real_spelling(const Path& path) {
    std::error_code none;
    Path folder = fs::weakly_canonical(path.parent_path(), none);
    return (folder.empty() ? path : folder / path.filename()).lexically_normal();
  }

  static bool is_at_or_below(const Path& path, const Path& top) {
    auto [end, _] = std::mismatch(top.begin(), top.end(), path.begin(), path.end());
    return end == top.end();
  }

  void move(const Path& from, const Path& to) {
    for (auto* set : {&data_, &names_}) {
      std::set<Path> moved;
      for (auto it = set->begin(); it != set->end();) {
        if (is_at_or_below(*it, to)) {
          it = set->erase(it);
        } else if (is_at_or_below(*it, from)) {
          moved.insert(*it == from ? to : to / it->lexically_relative(from));
          it = set->erase(it);
        } else {
          ++it;
        }
      }
      set->merge(moved);
    }
    names_.erase(to);
  }

  Path home_;
  std::set<Path> data_, names_;
};

// After a power loss, a game the list calls installed must not hold empty or missing files: when
// an operation answers, every file and folder of every recorded game and backup is on disk, with
// the names that lead to it, and so is the list.
TEST(DurableTrees, WhatTheListAndTheBackupsNameSurvivesAPowerLoss) {
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    CrashFixture f;
    scenario.setup(f);
    PowerLossModel model(f.home.path());
    f.fs.keep_journal();
    scenario.operation(f);
    model.replay(f.fs.journal());
    std::vector<std::string> lost = model.lost(f.data() / "installed_games.json");
    auto list = load_installed_games(f.app);
    ASSERT_TRUE(list) << list.error();
    for (const auto& game : *list) {
      // A version behind a link is kept under the names of the folder the link leads to.
      std::error_code none;
      Path real = fs::weakly_canonical(game.installDir, none);
      auto below = model.lost(real.empty() ? Path(game.installDir) : real);
      lost.insert(lost.end(), below.begin(), below.end());
    }
    std::error_code none;
    for (const auto& backup : fs::directory_iterator(f.backups, none)) {
      auto below = model.lost(backup.path());
      lost.insert(lost.end(), below.begin(), below.end());
    }
    for (const auto& what : lost) ADD_FAILURE() << "a power loss would lose " << f.portable(what);
  }
}

// Earlier builds took a slug or version such as ".1.0.previous" and wrote working folders with
// "." where "~" stands now. A game recorded under such a name is the user's game: the recovery
// never takes its folder for a leftover, whatever the name says.
TEST(LegacyWorkingNames, ARecordedGameNamedLikeOneIsNeverTouched) {
  struct Case {
    std::string slug, version;
  };
  const Case cases[] = {
      {"star-run", ".1.0.previous"},        {"star-run", ".1.0.restore-temp"},
      {"star-run", ".1.0.previous-99999-1"}, {"star-run", ".1.0.installing-99999-1"},
      {"star-run", ".1.0.registering-99999-1"}, {"star-run", ".1.0.deleting-99999-1"},
      {".x.deleting-99999-1", "1.0"},       {".demo.uninstalling-99999-1", "1.0"},
      {".star-run.moved-99999-1", "1.0"},   {".star-run.moving-99999-1", "1.0"},
      {".ULVARA-Backup-a-1.backing-up-99999-1", "1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug + " " + c.version);
    CrashFixture f;
    // As an earlier build left it: 1.0 registered first, then the odd name as the active version.
    write_game_files(f.games, c.slug, "1.0", kOld);
    write_game_files(f.games, "star-run", "1.0", kOld);
    InstalledGame odd = write_game_files(f.games, c.slug, c.version, kNew);
    f.store({odd});
    ASSERT_TRUE(lock_game_folders(f.app));  // its file is there from the first pass on
    auto before = testing::tree_snapshot(f.home.path());
    recover(f);
    EXPECT_EQ(testing::tree_snapshot(f.home.path()), before) << "the recovery changed a recorded game";
    auto list = load_installed_games(f.app);
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, std::vector<InstalledGame>{odd});
    EXPECT_TRUE(game_files_present(*f.app.fs, odd));
  }
}

// Such names are refused where a new folder would be named after them.
TEST(LegacyWorkingNames, NoEntryTakesAnIdentifierBeginningWithAPoint) {
  for (const char* version : {".1.0.previous", ".1.0.restore-temp"}) {
    CrashFixture f;
    store_games(f, {write_game_files(f.games, "star-run", "1.0", kOld)});
    for (const auto& [relative, contents] : kNew) write_file(f.chosen / relative, contents);
    auto before = testing::tree_snapshot(f.home.path());
    EXPECT_EQ(register_existing_game(f.app, {"star-run", "Star Run", version, f.chosen.string(),
                                             (f.chosen / "bin" / "Game.exe").string()})
                  .error(),
              kInvalidIdentifierText);
    EXPECT_EQ(testing::tree_snapshot(f.home.path()), before);
    Path backup = f.home / "backup";
    write_file(backup / "game/bin/Game.exe", "MZ");
    InstalledGame game{"star-run", "Star Run", version, "C:\\x", "C:\\x\\bin\\Game.exe"};
    write_file(backup / "ulvara-backup.json", backup_manifest_text(game, "bin\\Game.exe"));
    before = testing::tree_snapshot(f.home.path());
    EXPECT_EQ(restore_game_backup(f.app, backup.string(), f.games.string()).error(), kInvalidIdentifierText);
    EXPECT_EQ(testing::tree_snapshot(f.home.path()), before);
  }
}

}  // namespace
}  // namespace ulvara
