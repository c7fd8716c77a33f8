// List reads through the dispatcher while a folder operation is held between two of its steps
// (a latch in the file system): a move, a restore, an install and the start-up's recovery.
// The read answers the list from before the operation or the one from after it, never one
// that lacks the game because its folder is not in place at that moment.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "install/install_package.h"
#include "library/game_backup.h"
#include "platform/environment.h"
#include "records/installed_game.h"
#include "records/list_store.h"
#include "records/working_folders.h"
#include "shell/command_dispatcher.h"
#include "shell/startup_recovery.h"
#include "tests/support/app_fixture.h"
#include "tests/support/game_files.h"
#include "tests/support/pe_builder.h"
#include "tests/support/sha256_hex.h"
#include "tests/support/zip_builder.h"

namespace ulvara {
namespace {

using nlohmann::json;
using testing::FsOp;
using testing::write_file;
using testing::write_game_files;

constexpr auto kPatience = std::chrono::seconds(30);  // only a broken build waits this long

// Every other process has ended: what their runs left is abandoned.
class EndedProcesses final : public Processes {
 public:
  // Starting a process fails, so nothing in these tests can launch a real program.
  SysResult<ProcessOutput> run(const ProcessSpec&) override { return sys_fail(ENOSYS); }
  SysStatus start(const ProcessSpec&) override { return sys_fail(ENOSYS); }
  bool is_running(uint32_t) override { return false; }
};

// Holds the threads that reach it until the test lets them go; tells the test when one came.
class Latch {
 public:
  // The wait gives up the mutex, which lets the test's thread enter release(). A thread that comes
  // after the release finds released_ set and passes straight through, so later calls that match
  // the same path are not held.
  void hold() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  // The predicate also covers a thread that came before this call: reached_ is set already and the
  // wait ends at once. False means the time ran out.
  bool wait_until_reached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return reached_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Both flags go from false to true once and are not reset, so a latch serves for one hold.
  bool reached_ = false;
  bool released_ = false;
};

// A name that does not parse as a working folder's matches no kind.
bool named_as(const Path& path, WorkingFolderKind kind) {
  auto working = parse_working_folder_name(path.filename().native());
  return working && working->kind == kind;
}

struct ReadsFixture : testing::AppFixture {
  EndedProcesses ended;
  MapEnvironment environment;
  Path games = data() / "games";
  Path elsewhere = home / "elsewhere";
  // Optional so that it can be built in the constructor's body, after app has its processes and
  // environment. Declared last, it is destroyed first, while the objects app points to still
  // exist.
  std::optional<CommandDispatcher> dispatcher;

  ReadsFixture() {
    app.processes = &ended;
    environment.set("WINDIR", (home / "Windows").string());
    app.environment = &environment;
    // The package built below imports KERNEL32.dll; this empty file gives the import something to
    // be found at under the WINDIR set above.
    write_file(home / "Windows" / "System32" / "kernel32.dll", "");
    dispatcher.emplace(CommandContext{app});
  }

  // The answer comes through a callback that may outlive this call, so the promise is shared with
  // it. A refused dispatch is recorded as a failure, but the future is returned all the same.
  std::future<CommandAnswer> dispatch(std::string name, json arguments = json::object()) {
    auto answered = std::make_shared<std::promise<CommandAnswer>>();
    auto answer = answered->get_future();
    EXPECT_TRUE(dispatcher->dispatch_command(
        {std::move(name), std::move(arguments), [answered](CommandAnswer a) { answered->set_value(std::move(a)); }}));
    return answer;
  }
};

// An error answer fails the test and counts as an empty list, so the caller can go on to its
// comparison.
std::vector<InstalledGame> listed(const CommandAnswer& answer) {
  std::vector<InstalledGame> games;
  if (!answer) {
    ADD_FAILURE() << answer.error();
    return games;
  }
  for (const auto& value : json::parse(*answer)) games.push_back(installed_game_from_value(value).value());
  return games;
}

// Gives the slug and the folder, as in "[ star-run@/games/star-run/1.0 ]", since the folder is
// what tells the list before a move from the one after it.
std::string describe(const std::vector<InstalledGame>& games) {
  std::string text = "[";
  for (const auto& game : games) text += " " + game.slug + "@" + game.installDir;
  return text + " ]";
}

// One operation and the call at which it is held, with the game's folder out of place.
struct Race {
  std::string name;
  // Setup and start are functions because the races are listed before any fixture exists; each
  // gets its fixture when its test runs.
  std::function<void(ReadsFixture&)> setup;
  FsOp held_at;
  // The rename cases match the working name a folder still has, so the hold falls before it gets
  // its final name.
  std::function<bool(const Path&)> held_at_path;
  // Starts the operation; answers a function that waits for its end.
  std::function<std::function<void()>(ReadsFixture&)> start;
};

const testing::GameFileContents kGame = {{"game.exe", "MZ old"}, {"data/level.txt", "old"}};

std::string package_zip() {
  testing::ZipBuilder zip;
  zip.add_file("game.exe", testing::PeFixture{.imports = {"KERNEL32.dll"}}.build());
  zip.add_file("data/level.txt", "new");
  return zip.build();
}

// Describes a download that is complete: downloaded equals total, and the checksum is computed
// from the very bytes written. The progress file holds the byte count as decimal text.
DownloadedPackage write_download(ReadsFixture& f, const std::string& bytes) {
  DownloadedPackage package;
  package.app = &f.app;
  package.slug = "star-run";
  package.title = "Star Run";
  package.version = "1.0";
  package.part_file = f.data() / "downloads" / "star-run-1.0.zip.part";
  package.progress_file = f.data() / "downloads" / "star-run-1.0.progress";
  package.install_root = f.games;
  package.total = package.downloaded = bytes.size();
  package.expected_sha256 = testing::sha256_hex(bytes);
  write_file(package.part_file, bytes);
  write_file(package.progress_file, std::to_string(bytes.size()));
  return package;
}

// std::function needs a copyable target and a future can only be moved, hence the shared pointer.
// Only the end of the operation is checked here, not whether its answer was a success.
std::function<void()> await_answer(std::future<CommandAnswer> answer) {
  auto shared = std::make_shared<std::future<CommandAnswer>>(std::move(answer));
  return [shared] { ASSERT_EQ(shared->wait_for(kPatience), std::future_status::ready); };
}

std::function<void()> await_thread(std::function<void()> body) {
  auto thread = std::make_shared<std::thread>(std::move(body));
  return [thread] { thread->join(); };
}

std::vector<Race> races() {
  auto store_game = [](ReadsFixture& f) {
    ASSERT_TRUE(save_installed_games(f.app, {write_game_files(f.games, "star-run", "1.0", kGame, "game.exe")}));
  };
  auto move = [](ReadsFixture& f) {
    json arguments = {{"slug", "star-run"}, {"version", "1.0"}, {"destinationRoot", f.elsewhere.string()}};
    return await_answer(f.dispatch("move_game_install", arguments));
  };
  // The paths in the manifest's record are not where the fixture keeps the game, so the restore
  // has to work from the destination root and the relative executable.
  auto backup_of_1_0 = [](ReadsFixture& f) {
    Path backup = f.home / "backup";
    write_file(backup / "game" / "game.exe", "MZ restored");
    InstalledGame game{"star-run", "Star Run", "1.0", "C:\\Games\\star-run\\1.0", "C:\\Games\\star-run\\1.0\\game.exe"};
    write_file(backup / kBackupManifestFile, backup_manifest_text(game, "game.exe"));
  };
  return {
      {"a move, before the list names the copy", store_game, FsOp::write_file,
       [](const Path& p) { return p.filename() == "installed_games.json.tmp"; }, move},
      {"a move, before the copy takes the game's name", store_game, FsOp::rename_no_replace,
       [](const Path& p) { return named_as(p, WorkingFolderKind::moving); }, move},
      {"a restore over the recorded version, before the copy takes its place",
       [=](ReadsFixture& f) {
         // Both helpers are captured by copy, because this runs after races() has returned and its
         // locals are gone.
         store_game(f);
         backup_of_1_0(f);
       },
       FsOp::rename_no_replace, [](const Path& p) { return named_as(p, WorkingFolderKind::restore_temp); },
       [](ReadsFixture& f) {
         // The root is the one that already holds star-run 1.0, so the restored copy lands on the
         // recorded version.
         return await_answer(f.dispatch("restore_game_backup", {{"backupDirectory", (f.home / "backup").string()},
                                                                {"destinationRoot", f.games.string()}}));
       }},
      {"an install over the recorded version, before the new folder takes its place", store_game,
       FsOp::rename_no_replace, [](const Path& p) { return named_as(p, WorkingFolderKind::installing); },
       [](ReadsFixture& f) {
         // The files are written on the test's thread, the install runs on its own: the latch
         // blocks whichever thread calls the file system, and the test's thread is the one that
         // must release it.
         DownloadedPackage package = write_download(f, package_zip());
         return await_thread([package] { EXPECT_TRUE(install_downloaded_package(package)); });
       }},
      {"the start-up's recovery, before a killed move's old folder goes back",
       [](ReadsFixture& f) {
         auto game = write_game_files(f.games, "star-run", "1.0", kGame, "game.exe");
         // The list is saved while the folder is still in place; the rename then leaves what a
         // killed move would, a recorded game whose folder has a working name.
         ASSERT_TRUE(save_installed_games(f.app, {game}));
         RunSuffix killed{4000, 1};
         std::filesystem::rename(f.games / "star-run",
                                 f.games / working_folder_name(WorkingFolderKind::moved, "star-run", &killed));
       },
       FsOp::rename_no_replace, [](const Path& p) { return named_as(p, WorkingFolderKind::moved); },
       [](ReadsFixture& f) {
         auto thread = std::make_shared<std::thread>(start_folder_recovery_beside_startup(f.app));
         return std::function<void()>([thread] { thread->join(); });
       }},
  };
}

// GoogleTest finds this by its name and namespace and prints the race's name in place of the raw
// bytes of the struct.
void PrintTo(const Race& race, std::ostream* out) { *out << race.name; }

class ListReadsDuringSwaps : public ::testing::TestWithParam<Race> {};

TEST_P(ListReadsDuringSwaps, AnswerTheListBeforeOrAfterNeverOneWithoutTheGame) {
  const Race& race = GetParam();
  ReadsFixture f;
  race.setup(f);
  // An ASSERT inside the setup leaves only that function, so the test has to stop here itself.
  if (HasFatalFailure()) return;
  auto before = load_installed_games(f.app).value();

  Latch held;
  // Set after the setup, which saves the list too and would otherwise be held on the test's own
  // thread.
  f.fs.on_call(race.held_at, race.held_at_path, [&](const Path&) { held.hold(); });
  auto operation_ended = race.start(f);
  ASSERT_TRUE(held.wait_until_reached()) << "the operation never came to its latch";

  // The read has looked for the game's files once it asks for an executable's status (the
  // operation, held, asks for nothing now).
  std::promise<void> looked;
  // The status may be asked for more than once, and a promise throws when it is set a second time.
  std::once_flag once;
  f.fs.on_call(FsOp::status, [](const Path& p) { return p.filename() == "game.exe"; },
               [&](const Path&) { std::call_once(once, [&] { looked.set_value(); }); });
  auto read = f.dispatch("get_installed_games");
  // An EXPECT, so that a read which never looks still lets the test go on to release the
  // operation.
  EXPECT_EQ(looked.get_future().wait_for(kPatience), std::future_status::ready);
  held.release();
  operation_ended();
  // Without this bound, get() below could block for good.
  ASSERT_EQ(read.wait_for(kPatience), std::future_status::ready);
  auto answered = listed(read.get());
  auto after = load_installed_games(f.app).value();
  // Both lists are right, because the read finishes at some moment after the release and timing
  // decides which one it sees. For a move, that is the old folder or the one under elsewhere.
  EXPECT_TRUE(answered == before || answered == after)
      << "answered " << describe(answered) << "\nbefore " << describe(before) << "\nafter " << describe(after);
}

// Test names may hold only letters, digits and underscores, so "a move, before" becomes
// "a_move__before", with one underscore for the comma and one for the blank. Names must still
// differ after this. The cast is needed because isalnum is undefined for negative values.
std::string race_test_name(const ::testing::TestParamInfo<Race>& info) {
  std::string name;
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(FolderOperations, ListReadsDuringSwaps, ::testing::ValuesIn(races()), race_test_name);

}  // namespace
}  // namespace ulvara
