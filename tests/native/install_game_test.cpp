// install_game from end to end against the development service: through ulvara-cmd as a
// separate process, and in the process through the dispatcher for pause, cancel and the one
// download per game.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>
#include <thread>

#include "install/download_commands.h"
#include "install/download_manager.h"
#include "install/install_game.h"
#include "library/folder_recovery.h"
#include "records/list_store.h"
#include "shell/command_dispatcher.h"
#include "tests/support/app_fixture.h"
#include "tests/support/cmd_runner.h"
#include "tests/support/dev_service.h"
#include "tests/support/folder_modes.h"
#include "tests/support/zip_builder.h"

namespace ulvara {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::CmdOutcome;
using testing::DevService;
using testing::read_file;
using testing::write_file;

// Drives install_game against a local service with packages from the build's sample games, two
// empty system DLLs standing in for Windows. The first fixture starts the command as a process and
// judges it by exit code, output and the files left in the data folder. The second holds the
// dispatcher and download manager itself, so that a test can act while a stalled download is still
// running. In both, a package has to be added to the service before a ticket is asked for, and the
// ticket before the command runs.
const Path kSamples = Path(ULVARA_BUILD_DIR) / "sample-games";

// The path is packages/<slug>/<version>.zip, so "echo-valley" and "1.0" read
// packages/echo-valley/1.0.zip. The archive is returned as raw bytes, ready for add_package.
std::string sample_package(const std::string& slug, const std::string& version) {
  return read_file(kSamples / "packages" / slug / (version + ".zip"));
}

class InstallGameCommand : public ::testing::Test {
 protected:
  // The variables are appended to the runner's environment, and every later run of cmd sees them.
  // A test that needs another WINDIR has to erase this entry first.
  InstallGameCommand() {
    cmd.environment.emplace_back("ULVARA_ACCOUNT_SERVICE_URL", service.url());
    cmd.environment.emplace_back("WINDIR", (home / "Windows").string());
  }

  void SetUp() override {
    // Empty files are enough: the installs below succeed with them, so the check needs the DLLs to
    // be present and not to be loadable.
    write_file(home / "Windows" / "System32" / "kernel32.dll", "");
    write_file(home / "Windows" / "System32" / "msvcrt.dll", "");
    service.add_package("star-run", sample_package("star-run", "1.0.0"), "star-run.exe");
  }

  Path data() const { return cmd.data_folder(); }
  Path games() const { return data() / "games"; }

  // Each call asks for a new ticket, by slug alone. The version is what the command is told, and
  // the content is what the service holds for the slug, so a test adds the matching package before
  // calling this.
  CmdOutcome install(const std::string& slug, const std::string& version, std::string title = "Star Run") {
    return cmd.run("install_game",
                   {{"slug", slug}, {"title", title}, {"version", version}, {"ticket", service.ticket(slug)}});
  }

  // Reads the stored list from the disk instead of asking a command, so it shows what was really
  // saved. The parse throws if the text is not JSON, so it is called after an install has
  // succeeded.
  json installed_games() { return json::parse(read_file(data() / "installed_games.json")); }

  // The whole error output is compared, one closing newline included, so an extra line of output
  // fails the test as well as a wrong message.
  void expect_failure(const CmdOutcome& outcome, const std::string& message) {
    EXPECT_EQ(outcome.exit_code, 1) << outcome.out;
    EXPECT_EQ(outcome.err, message + "\n");
  }

  // cmd is built from the path of home, so home has to stay declared before it. Members are
  // destroyed in reverse order, which leaves the folder in place until the runner and the service
  // are gone.
  testing::TempFolder home;
  DevService service;
  testing::CmdRunner cmd{home.path()};
};

TEST_F(InstallGameCommand, InstallsRecordsAndAnswersTheRecord) {
  // The title goes in with two spaces on each side and is expected back as "Star Run", in the
  // answer and in the stored list.
  CmdOutcome fresh = install("star-run", "1.0.0", "  Star Run  ");
  ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
  Path folder = games() / "star-run" / "1.0.0";
  json record = {{"slug", "star-run"}, {"name", "Star Run"}, {"version", "1.0.0"},
                 {"installDir", folder.string()}, {"executablePath", (folder / "star-run.exe").string()}};
  EXPECT_EQ(json::parse(fresh.out), record);
  EXPECT_EQ(installed_games(), json::array({record}));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "helper.dll"));
  // is_empty throws for a missing path, so this asks for a downloads folder that is still there
  // with nothing left in it.
  EXPECT_TRUE(std::filesystem::is_empty(data() / "downloads"));

  // The same version again: the stored record at once, without a download.
  size_t downloads = service.downloads().size();
  // The other title makes the shortcut visible: an install that ran again would record "Another
  // Title", while the answer must still carry the first name.
  CmdOutcome again = install("star-run", "1.0.0", "Another Title");
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(json::parse(again.out), record);
  EXPECT_EQ(service.downloads().size(), downloads);

  // Its executable gone: downloaded and installed again.
  std::filesystem::remove(folder / "star-run.exe");
  CmdOutcome repaired = install("star-run", "1.0.0");
  ASSERT_EQ(repaired.exit_code, 0) << repaired.err;
  // Exactly one more download than before: the missing executable turns the shortcut off, although
  // the record still lists this version.
  EXPECT_EQ(service.downloads().size(), downloads + 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "star-run.exe"));
}

// A first install in a home without a data folder: every folder the launcher makes for itself
// (the data home included) is the user's alone, whatever the umask lets through; the games'
// folders follow the umask, since the user may share them; a folder that exists keeps its mode.
TEST_F(InstallGameCommand, TheLaunchersOwnFoldersAreTheUsersAlone) {
  namespace fs = std::filesystem;
  using testing::mode_of;
  // With 022 a folder made with the default mode gets 777 less 022, which is 755. A folder that
  // shows 700 was therefore given that mode on purpose, and the two kinds can be told apart.
  testing::ScopedUmask usual(022);  // ulvara-cmd inherits it
  const Path data_home = home / "data";
  // An existing folder keeps its mode, so the test would say nothing about the data home if
  // something had made it earlier.
  ASSERT_FALSE(fs::exists(data_home));
  ASSERT_EQ(install("star-run", "1.0.0").exit_code, 0);

  std::vector<Path> own{data_home};  // every folder there but the games'
  for (auto it = fs::recursive_directory_iterator(data_home); it != fs::recursive_directory_iterator(); ++it) {
    // The games folder is neither collected nor entered; its folders follow the other rule and are
    // checked by name below.
    if (it->path() == games()) it.disable_recursion_pending();
    else if (it->is_directory()) own.push_back(it->path());
  }
  // Makes sure the walk found the folders it is about. Without this the mode check could pass on a
  // list that holds little more than the data home.
  for (const Path& folder : {data(), data() / "logs", data() / "downloads"})
    EXPECT_NE(std::find(own.begin(), own.end(), folder), own.end()) << folder;
  for (const Path& folder : own) EXPECT_EQ(mode_of(folder), "700") << folder;
  for (const Path& folder : {games(), games() / "star-run", games() / "star-run" / "1.0.0"})
    EXPECT_EQ(mode_of(folder), "755") << folder;

  // The modes 710 here and 750 below differ from both 700 and 755, so a second install that reset
  // either folder would show, whichever rule it applied.
  fs::permissions(data(), fs::perms::owner_all | fs::perms::group_exec);
  fs::permissions(data() / "downloads", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  service.add_package("echo-valley", sample_package("echo-valley", "1.0"));
  ASSERT_EQ(install("echo-valley", "1.0", "Echo Valley").exit_code, 0);
  EXPECT_EQ(mode_of(data()), "710");
  EXPECT_EQ(mode_of(data() / "downloads"), "750");
}

TEST_F(InstallGameCommand, SecondVersionBesideTheFirst) {
  service.add_package("echo-valley", sample_package("echo-valley", "1.0"));
  ASSERT_EQ(install("echo-valley", "1.0", "Echo Valley").exit_code, 0);
  // Adding a package under the same slug changes what the service hands out for it, so the next
  // ticket brings the files of 2.0.
  service.add_package("echo-valley", sample_package("echo-valley", "2.0"));
  CmdOutcome second = install("echo-valley", "2.0", "Echo Valley");
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_TRUE(std::filesystem::exists(games() / "echo-valley" / "1.0" / "echo-valley.exe"));
  EXPECT_TRUE(std::filesystem::exists(games() / "echo-valley" / "2.0" / "echo-valley.exe"));
  json games_list = installed_games();
  // The list holds one record per game, not per version: the update replaces the record of 1.0,
  // while the folder of 1.0 stays on the disk.
  ASSERT_EQ(games_list.size(), 1u);
  EXPECT_EQ(games_list[0]["version"], "2.0");
  // The executable was found without being declared.
  EXPECT_EQ(games_list[0]["executablePath"], (games() / "echo-valley" / "2.0" / "echo-valley.exe").string());
}

// A game moved to another drive keeps every version in one folder: an update goes there too, so
// each version stays listed, switchable and removed with the game.
TEST_F(InstallGameCommand, AnUpdateOfAMovedGameGoesBesideItsOtherVersions) {
  service.add_package("echo-valley", sample_package("echo-valley", "1.0"));
  ASSERT_EQ(install("echo-valley", "1.0", "Echo Valley").exit_code, 0);
  service.add_package("echo-valley", sample_package("echo-valley", "1.1"));
  ASSERT_EQ(install("echo-valley", "1.1", "Echo Valley").exit_code, 0);
  // Going back to 1.0 makes the recorded version differ from the newest one. The move below names
  // 1.0, and 1.1 has to travel with it although it is not the recorded version.
  cmd.answer("activate_game_version", {{"slug", "echo-valley"}, {"version", "1.0"}});
  Path other_drive = home / "other-drive" / "games";
  cmd.answer("move_game_install", {{"slug", "echo-valley"}, {"version", "1.0"}, {"destinationRoot", other_drive.string()}});
  Path moved = other_drive / "echo-valley";

  service.add_package("echo-valley", sample_package("echo-valley", "2.0"));
  CmdOutcome update = install("echo-valley", "2.0", "Echo Valley");
  ASSERT_EQ(update.exit_code, 0) << update.err;
  EXPECT_EQ(json::parse(update.out)["installDir"], (moved / "2.0").string());
  // The game's folder in the install root must be gone after the update: neither the move left 1.1
  // behind nor did the update start a new folder there.
  EXPECT_FALSE(std::filesystem::exists(games() / "echo-valley"));
  json info = cmd.answer("get_game_library_info", {{"slug", "echo-valley"}});
  std::vector<std::string> versions;
  for (const auto& version : info["versions"]) versions.push_back(version["path"]);
  // The comparison covers the order too: 1.0, 1.1, 2.0, each under the new drive.
  EXPECT_EQ(versions, (std::vector<std::string>{(moved / "1.0").string(), (moved / "1.1").string(),
                                                (moved / "2.0").string()}));
  // The update made 2.0 the recorded version. Switching back checks that the old folder can still
  // be used, and also makes 1.0 the current version for the repair that follows.
  EXPECT_EQ(cmd.answer("activate_game_version", {{"slug", "echo-valley"}, {"version", "1.0"}})["installDir"],
            (moved / "1.0").string());

  // The same version again, its executable gone: repaired in the same folder.
  std::filesystem::remove(moved / "1.0" / "echo-valley.exe");
  // The service was last given 2.0, so the package of 1.0 has to be put back before the repair
  // asks for a ticket.
  service.add_package("echo-valley", sample_package("echo-valley", "1.0"));
  CmdOutcome repaired = install("echo-valley", "1.0", "Echo Valley");
  ASSERT_EQ(repaired.exit_code, 0) << repaired.err;
  EXPECT_EQ(json::parse(repaired.out)["installDir"], (moved / "1.0").string());
  EXPECT_TRUE(std::filesystem::is_regular_file(moved / "1.0" / "echo-valley.exe"));

  // The call names 1.0, yet the whole folder is expected to go, with 1.1 and 2.0 in it.
  cmd.answer("uninstall_game", {{"slug", "echo-valley"}, {"version", "1.0"}});
  EXPECT_FALSE(std::filesystem::exists(moved));
  EXPECT_FALSE(std::filesystem::exists(games() / "echo-valley"));
}

// A recorded game whose folder is gone (deleted, or moved by hand) has nothing left to keep
// together: its new version goes to the settings' install root, never into a folder made anew
// where a drive that is not plugged in used to be.
TEST_F(InstallGameCommand, AGameWhoseFolderIsGoneInstallsIntoTheInstallRoot) {
  service.add_package("echo-valley", sample_package("echo-valley", "1.0"));
  ASSERT_EQ(install("echo-valley", "1.0", "Echo Valley").exit_code, 0);
  Path unplugged = home / "usb-drive";
  cmd.answer("move_game_install", {{"slug", "echo-valley"}, {"version", "1.0"}, {"destinationRoot", (unplugged / "games").string()}});
  // The drive's own folder is removed, not just the game in it, so the last check of this test
  // notices if any parent folder was made again. The stored record still points there.
  std::filesystem::remove_all(unplugged);

  service.add_package("echo-valley", sample_package("echo-valley", "2.0"));
  CmdOutcome update = install("echo-valley", "2.0", "Echo Valley");
  ASSERT_EQ(update.exit_code, 0) << update.err;
  EXPECT_EQ(json::parse(update.out)["installDir"], (games() / "echo-valley" / "2.0").string());
  EXPECT_FALSE(std::filesystem::exists(unplugged));
}

TEST_F(InstallGameCommand, RefusedPackagesKeepThePreviousInstallation) {
  ASSERT_EQ(install("star-run", "1.0.0").exit_code, 0);
  // The list as it stands with 1.0.0 installed. Each refused package below is offered as 1.0.1, so
  // a record written too early would differ from this copy.
  json before = installed_games();
  std::string exe = read_file(kSamples / "star-run" / "1.0.0" / "stage" / "star-run.exe");

  // A checksum the package does not have: the download is discarded.
  service.add_fault({{"slug", "star-run"}, {"sha256", std::string(64, 'a')}});
  // The fault's checksum is 64 hex digits, the length of a real SHA-256, so it is the value that
  // fails to match and not its form. The refusals that follow give other messages, so the fault
  // touches this one download.
  expect_failure(install("star-run", "1.0.1"),
                 "Package integrity verification failed (SHA-256 mismatch). The downloaded file was discarded; ask "
                 "the publisher to re-upload the build.");
  EXPECT_FALSE(std::filesystem::exists(data() / "downloads" / "star-run-1.0.1.zip.part"));

  // The game's own DLL left out of the package.
  service.add_package("star-run", testing::ZipBuilder().add_file("star-run.exe", exe).build(), "star-run.exe");
  // The executable is the real one from the sample, because the missing name in the message has to
  // come from its import table; kernel32.dll and msvcrt.dll are found in the Windows folder and
  // are not reported.
  expect_failure(install("star-run", "1.0.1"),
                 "The game package is missing required Windows DLL dependencies: helper.dll. The installation was "
                 "stopped to avoid marking an incomplete game as installed. Ask the publisher to include these DLLs or "
                 "document the required official runtime.");

  // A name that climbs out of the package.
  service.add_package("star-run",
                      testing::ZipBuilder().add_file("star-run.exe", exe).add_file("../../evil.dll", "x").build(),
                      "star-run.exe");
  // This package lacks helper.dll too, so the message also shows that paths are checked before
  // dependencies.
  expect_failure(install("star-run", "1.0.1"), "The package contains an unsafe file path.");
  // From games/star-run/1.0.1 the name ../../evil.dll leads to games/evil.dll, and from a folder
  // one level higher to evil.dll in the data folder. Both places are looked at.
  EXPECT_FALSE(std::filesystem::exists(games() / "evil.dll"));
  EXPECT_FALSE(std::filesystem::exists(data() / "evil.dll"));

  EXPECT_EQ(installed_games(), before);
  EXPECT_FALSE(std::filesystem::exists(games() / "star-run" / "1.0.1"));
  EXPECT_TRUE(std::filesystem::is_regular_file(games() / "star-run" / "1.0.0" / "star-run.exe"));
  for (const auto& entry : std::filesystem::directory_iterator(games() / "star-run"))
    EXPECT_EQ(entry.path().filename(), "1.0.0");  // no staging or aside folder left
}

TEST_F(InstallGameCommand, ATicketForAVersionPublishedOverInstallsNothingUnderThatVersion) {
  testing::HttpAnswer login =
      service.request("POST", "/api/auth/login", {{"email", "player@ulvara.test"}, {"password", "player-password-1"}});
  ASSERT_EQ(login.status, 200) << login.text;
  std::string token = login.body.at("accessToken");
  service.control("POST", "/ownership", {{"email", "player@ulvara.test"}, {"slug", "star-run"}, {"owned", true}});
  // The helper returns a string, so it uses EXPECT: an ASSERT would need a function that returns
  // nothing. If the answer has no ticket it gives an empty one, which install_game refuses.
  auto ticket_for = [&](const std::string& version) {
    testing::HttpAnswer answer =
        service.request("POST", "/api/games/star-run/download-ticket", {{"version", version}}, token);
    EXPECT_EQ(answer.status, 200) << answer.text;
    return answer.body.value("ticket", "");
  };
  // Takes the ticket as an argument, since install() would fetch a new one and the old ticket
  // could not be tried.
  auto install_with = [&](const std::string& version, const std::string& ticket) {
    return cmd.run("install_game", {{"slug", "star-run"}, {"title", "Star Run"}, {"version", version}, {"ticket", ticket}});
  };
  // This ticket has to be taken before 1.1.0 is published below; the whole case rests on that
  // order.
  std::string for_old = ticket_for("1.0.0");

  // Version 1.1.0, with a file the first version does not have, is published before the download.
  std::string exe = read_file(kSamples / "star-run" / "1.0.0" / "stage" / "star-run.exe");
  std::string helper = read_file(kSamples / "star-run" / "1.0.0" / "stage" / "helper.dll");
  // The executable and its DLL are those of 1.0.0, so the package can be installed, and
  // night-stages.dat is the one file that tells the two versions apart.
  service.add_package("star-run",
                      testing::ZipBuilder().add_file("star-run.exe", exe).add_file("helper.dll", helper)
                          .add_file("night-stages.dat", "only in 1.1.0").build(),
                      "star-run.exe");
  service.control("POST", "/catalogue/package-version", {{"slug", "star-run"}, {"version", "1.1.0"}});

  // The message carries the server's status and its full JSON body. Without the refusal the files
  // of 1.1.0 would end up in a folder and a record named 1.0.0.
  expect_failure(install_with("1.0.0", for_old),
                 "Download server returned 409 Conflict: {\"error\":\"This download ticket is for Star Run 1.0.0, which is "
                 "no longer offered: the current version is 1.1.0. Ask for a new download ticket.\",\"code\":"
                 "\"VERSION_NOT_CURRENT\"}");
  EXPECT_FALSE(std::filesystem::exists(games() / "star-run" / "1.0.0"));
  EXPECT_EQ(cmd.answer("get_installed_games"), json::array());

  // A ticket asked for after the publication works, so the refusal came from the outdated version
  // and not from the package or the player's rights.
  CmdOutcome current = install_with("1.1.0", ticket_for("1.1.0"));
  ASSERT_EQ(current.exit_code, 0) << current.err;
  EXPECT_EQ(read_file(games() / "star-run" / "1.1.0" / "night-stages.dat"), "only in 1.1.0");
  ASSERT_EQ(cmd.answer("get_installed_games").size(), 1u);
  EXPECT_EQ(cmd.answer("get_installed_games")[0].at("version"), "1.1.0");
}

TEST_F(InstallGameCommand, WithoutAWindowsFolderNothingIsDownloaded) {
  // No Wine prefix in the home, and a WINDIR that names no folder: both are told before the
  // package is fetched, with what to do.
  for (const std::string& windir : {std::string(), (home / "gone").string()}) {
    // Drops the entry of the fixture in the first round and that of this loop in the second, so
    // there are never two. An empty windir means that the variable is left out altogether.
    std::erase_if(cmd.environment, [](const auto& variable) { return variable.first == "WINDIR"; });
    if (!windir.empty()) cmd.environment.emplace_back("WINDIR", windir);
    expect_failure(install("star-run", "1.0.0"),
                   "Could not locate the Windows system directory to validate game dependencies. Install Wine and "
                   "create its prefix (scripts/setup-wine does both), or set WINDIR to a Windows folder, then "
                   "download the game again.");
    // The service counts no download at all, which is stronger than the missing part file: that
    // one could have been fetched and deleted.
    EXPECT_EQ(service.downloads().size(), 0u) << windir;
    EXPECT_FALSE(std::filesystem::exists(data() / "downloads" / "star-run-1.0.0.zip.part")) << windir;
  }
}

TEST_F(InstallGameCommand, ArgumentChecksComeFirst) {
  struct Case {
    json arguments;
    std::string message;
  };
  // Each row spoils one argument and keeps the others acceptable, so the message can be traced to
  // it. The two ticket rows cover both ends, an empty string and one of 4097 characters, and share
  // one message.
  const Case cases[] = {
      {{{"slug", ".."}, {"title", "T"}, {"version", "1"}, {"ticket", "t"}}, "Invalid game identifier or version."},
      {{{"slug", "a"}, {"title", "T"}, {"version", "1 0"}, {"ticket", "t"}}, "Invalid game identifier or version."},
      // Only working folders begin with a point (records/working_folders.h).
      {{{"slug", "a"}, {"title", "T"}, {"version", ".1.0.restore-temp"}, {"ticket", "t"}},
       "Invalid game identifier or version."},
      {{{"slug", ".demo.uninstalling-99999-1"}, {"title", "T"}, {"version", "1"}, {"ticket", "t"}},
       "Invalid game identifier or version."},
      {{{"slug", "a"}, {"title", "T"}, {"version", "1"}, {"ticket", ""}}, "Invalid or expired download ticket."},
      {{{"slug", "a"}, {"title", "T"}, {"version", "1"}, {"ticket", std::string(4097, 't')}},
       "Invalid or expired download ticket."},
  };
  // The arguments are printed with a failure, because several rows expect the same text and the
  // message would not tell them apart.
  for (const auto& c : cases) EXPECT_EQ(cmd.run("install_game", c.arguments).err, c.message + "\n") << c.arguments.dump();
}

// In the process: the dispatcher's task, with pause and cancel reaching it mid-way.
class InstallGameTask : public ::testing::Test {
 protected:
  // The app gets its environment and service address first, and the dispatcher is made last from
  // the finished app. It is an optional for that reason: a plain member would be built before this
  // body runs.
  InstallGameTask() {
    environment.set("WINDIR", (fixture.home / "Windows").string());
    fixture.app.environment = &environment;
    fixture.app.account_service = {service.url(), std::nullopt};
    write_file(fixture.home / "Windows" / "System32" / "kernel32.dll", "");
    write_file(fixture.home / "Windows" / "System32" / "msvcrt.dll", "");
    // A package large enough to be caught mid-way.
    testing::ZipBuilder zip;
    zip.add_file("star-run.exe", read_file(kSamples / "star-run" / "1.0.0" / "stage" / "star-run.exe"));
    zip.add_file("helper.dll", read_file(kSamples / "star-run" / "1.0.0" / "stage" / "helper.dll"));
    // The 2,000,000 bytes lie well beyond the 300,000 at which the tests stall the download, so
    // the rest is still outstanding when a pause or cancel arrives.
    zip.add_file("data.pak", testing::package_bytes(2'000'000));
    package = zip.build();
    service.add_package("star-run", package, "star-run.exe");
    dispatcher.emplace(CommandContext{fixture.app, &manager});
  }

  // Starts the command and returns at once with a future for its answer. The callback can run
  // after this function has returned, so it shares ownership of the promise. A promise takes one
  // value, so the task has to answer exactly once.
  std::future<CommandAnswer> start(const std::string& version = "1.0.0") {
    auto answered = std::make_shared<std::promise<CommandAnswer>>();
    auto answer = answered->get_future();
    json arguments = {{"slug", "star-run"}, {"title", "Star Run"}, {"version", version}, {"ticket", service.ticket("star-run")}};
    // The dispatcher accepts the command even when the task then refuses it: a second start for
    // the same game gets true here and its error through the future.
    EXPECT_TRUE(dispatcher->dispatch_command(
        {"install_game", arguments, [answered](CommandAnswer a) { answered->set_value(std::move(a)); }}));
    return answer;
  }

  // Waits until the task has saved progress past the first 256 KiB, with the rest stalled.
  void wait_for_stall() {
    Path progress = fixture.data() / "downloads" / "star-run-1.0.0.progress";
    // Looks every 10 ms for up to 1000 rounds, about ten seconds. The error code keeps file_size
    // from throwing while the file does not exist yet.
    for (int i = 0; i < 1000; ++i) {
      std::error_code missing;
      auto size = std::filesystem::file_size(progress, missing);
      if (!missing && size > 1) return;  // more than "0" saved
      std::this_thread::sleep_for(10ms);
    }
    // FAIL leaves this helper and not the test that called it, so the test goes on to its next
    // step with the failure recorded.
    FAIL() << "the download never started";
  }

  // Names version 1.0.0, the default of start(); a test that starts another version cannot use it.
  Path part_file() const { return fixture.data() / "downloads" / "star-run-1.0.0.zip.part"; }

  // The order matters at the end: the dispatcher is declared last and so destroyed first, while
  // the manager, the service, the environment and the app it works with still exist.
  testing::AppFixture fixture;
  MapEnvironment environment;
  DevService service;
  DownloadManager manager;
  std::string package;
  std::optional<CommandDispatcher> dispatcher;
};

TEST_F(InstallGameTask, PauseThenResumeInstalls) {
  // The stall has to lie past the first save: 256 KiB are 262,144 bytes, so at 300,000 one save
  // has been made and wait_for_stall can see it. A stall at 200,000 would leave it waiting until
  // it fails.
  service.add_fault({{"slug", "star-run"}, {"stallAfterBytes", 300'000}});
  auto paused = start();
  wait_for_stall();
  // Started while the first download is held up, so that its registration is certain to be there.
  auto second = start();  // one download per game
  ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(second.get(), CommandAnswer(std::unexpected(std::string("This game is already being downloaded."))));
  ASSERT_TRUE(pause_game_download(manager, "star-run"));
  // The service is still holding back the data at this point, so the pause has to end the task
  // without another byte arriving. The time limit turns a task that hangs into a failure, where
  // get() alone would block for good.
  ASSERT_EQ(paused.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(paused.get(), CommandAnswer(std::unexpected(std::string("Download paused."))));
  service.release_stalled();
  EXPECT_TRUE(std::filesystem::exists(part_file()));
  // If the registration stayed, the resume below would be refused as already being downloaded.
  EXPECT_FALSE(manager.find_download("star-run").value());  // the registration has ended
  // The next start's recovery keeps what the resume needs.
  auto recovered = recover_at_start(fixture.app);
  // Two things are asked: that the recovery ran without an error, and that the value it answered
  // is true.
  ASSERT_TRUE(recovered && *recovered);
  EXPECT_TRUE(std::filesystem::exists(part_file()));

  auto resumed = start();
  ASSERT_EQ(resumed.wait_for(60s), std::future_status::ready);
  auto answer = resumed.get();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(json::parse(*answer)["version"], "1.0.0");
  EXPECT_FALSE(std::filesystem::exists(part_file()));
  auto downloads = service.downloads();
  ASSERT_GE(downloads.size(), 2u);
  // A range in the last request shows that the download went on from the part file; a run from the
  // beginning would install just as well and the checks above would not notice.
  EXPECT_TRUE(downloads.back()["range"].is_string()) << "the second run resumed: " << downloads.dump();
  auto events = fixture.events.events();
  ASSERT_FALSE(events.empty());
  // The recorder holds the events of both runs, so the last one belongs to the resumed download.
  EXPECT_NE(events.back().payload.find("\"status\":\"Downloaded\""), std::string::npos);
}

TEST_F(InstallGameTask, CancelRemovesTheDownloadAndInstallsNothing) {
  service.add_fault({{"slug", "star-run"}, {"stallAfterBytes", 300'000}});
  auto cancelled = start();
  wait_for_stall();
  ASSERT_TRUE(cancel_game_download(fixture.app, manager, "star-run", "1.0.0"));
  // Waits for the task as well as the cancel call, so the file checks below look at the final
  // state and not at one still being cleaned up.
  ASSERT_EQ(cancelled.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(cancelled.get(), CommandAnswer(std::unexpected(std::string("Download cancelled."))));
  service.release_stalled();
  EXPECT_FALSE(std::filesystem::exists(part_file()));
  EXPECT_FALSE(std::filesystem::exists(fixture.data() / "games" / "star-run" / "1.0.0"));
  // The store is read as well as the folder: a record without files would list a game that cannot
  // be started.
  auto games = load_installed_games(fixture.app);
  ASSERT_TRUE(games);
  EXPECT_TRUE(games->empty());
}

TEST_F(InstallGameTask, AFailedDownloadEndsItsRegistration) {
  // The refusal comes from the server before any package data, so this covers an end that is
  // neither a pause nor a cancel.
  service.add_fault({{"slug", "star-run"}, {"status", 401}, {"body", "{\"error\":\"Ticket expired.\"}"}});
  auto refused = start();
  ASSERT_EQ(refused.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(refused.get(),
            CommandAnswer(std::unexpected(std::string("Download server returned 401 Unauthorized: {\"error\":\"Ticket expired.\"}"))));
  // The same slug again, at once. It succeeds because the fault applied to one request and the
  // failed task gave up its registration; otherwise the answer would be that the game is already
  // being downloaded.
  auto retried = start();
  ASSERT_EQ(retried.wait_for(60s), std::future_status::ready);
  auto answer = retried.get();
  EXPECT_TRUE(answer) << answer.error();
}

}  // namespace
}  // namespace ulvara
