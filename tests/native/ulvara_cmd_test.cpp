// ulvara-cmd as a developer or a script uses it: a separate process per call, with its data
// folders under a temporary XDG_DATA_HOME (XDG_CONFIG_HOME set beside it stays unused), credentials in libsecret's
// file backend and the shutdown tool replaced by a script that records its arguments and keeps the
// record of a scheduled power-off as the service manager does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <fmt/format.h>
#include <thread>

#include "platform/build_settings.h"
#include "platform/processes.h"
#include "tests/support/cmd_runner.h"
#include "tests/support/temp_folder.h"

namespace ulvara {
namespace {

using testing::CmdOutcome;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Tests ulvara-cmd from the outside: run() starts a process with the environment kept in cmd, and
// the outcome is checked as exit code, standard output and standard error. Since no process
// outlives its call, state passes from one run to the next through what is stored under the
// temporary home, and the tests on settings, sessions, recovery and the library read it back that
// way. set() affects later runs, so a test changes the environment before the call it is meant
// for. SetUp() puts the shutdown script in place before any of them.
class UlvaraCmd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order inside the script matters. Arguments are appended first, one a line, so a failing
    // call still leaves its trace. A nonzero FAKE_SHUTDOWN_EXIT then ends the script before the
    // schedule file changes. After that -c removes the file and any other first argument creates
    // it.
    write_file(fake_tool(),
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$FAKE_SHUTDOWN_RECORD\"\n"
               "printf '%s' \"$FAKE_SHUTDOWN_STDERR\" >&2\n"
               "[ \"${FAKE_SHUTDOWN_EXIT:-0}\" = 0 ] || exit \"$FAKE_SHUTDOWN_EXIT\"\n"
               "if [ \"$1\" = -c ]; then rm -f \"$ULVARA_SHUTDOWN_RECORD\"; else echo MODE=poweroff > \"$ULVARA_SHUTDOWN_RECORD\"; fi\n");
    ::chmod(fake_tool().c_str(), 0755);
    set("ULVARA_SHUTDOWN_TOOL", fake_tool().string());
    set("FAKE_SHUTDOWN_RECORD", record().string());
    set("ULVARA_SHUTDOWN_RECORD", scheduled().string());
  }

  std::filesystem::path fake_tool() const { return home / "fake-shutdown"; }
  std::filesystem::path record() const { return home / "shutdown-arguments"; }
  std::filesystem::path scheduled() const { return home / "shutdown-scheduled"; }
  // Correct as long as XDG_DATA_HOME is the data folder in the home; a test that moves it cannot
  // find the log here.
  std::filesystem::path log_file() const { return home / "data" / "com.ulvara.launcher" / "logs" / "ulvara-launcher.log"; }

  // An existing entry is overwritten in place, because a second entry of the same name would leave
  // it unclear which value the process sees. The return both assigns and leaves the function.
  void set(const std::string& name, const std::string& value) {
    for (auto& [key, current] : cmd.environment)
      if (key == name) return void(current = value);
    cmd.environment.emplace_back(name, value);
  }

  CmdOutcome run(const std::string& name, std::optional<std::string> arguments = std::nullopt) {
    return cmd.run_text(name, arguments);
  }

  // The text is compared exactly, so the order of members and the form of numbers belong to the
  // answer. Standard error must stay empty on success.
  void expect_answer(const CmdOutcome& outcome, const std::string& json) {
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, json + "\n");
    EXPECT_EQ(outcome.err, "");
  }
  // A failure writes nothing to standard output, so a script that reads the answer from there
  // cannot take an error for a result.
  void expect_failure(const CmdOutcome& outcome, const std::string& text) {
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, text + "\n");
  }

  // Declared before cmd, which takes this folder's path when it is built.
  TempFolder home;
  testing::CmdRunner cmd{home.path()};
};

TEST_F(UlvaraCmd, SettingsLiveInTheDataFolderNotInTheConfigFolder) {
  const std::string defaults =
      R"({"installDirectory":null,"maxDownloadMbps":null,"maxConcurrentDownloads":2,"preallocateSpace":true,)"
      R"("resourceSaverMode":false,"shutdownAfterDownloads":false,"shutdownDelayMinutes":5})";
  // This home is still new, so the answer consists of the defaults with no settings saved.
  expect_answer(run("get_download_settings"), defaults);
  // Arguments that the command does not know are ignored rather than refused.
  expect_answer(run("get_download_settings", "{\"ignored\":1}"), defaults);

  const std::string chosen =
      R"({"installDirectory":null,"maxDownloadMbps":12.5,"maxConcurrentDownloads":1,"preallocateSpace":false,)"
      R"("resourceSaverMode":true,"shutdownAfterDownloads":true,"shutdownDelayMinutes":30})";
  expect_answer(run("set_download_settings", R"({"settings":)" + chosen + "}"), chosen);
  // A separate process answers here, so the values must have come from disk.
  expect_answer(run("get_download_settings"), chosen);
  EXPECT_TRUE(std::filesystem::exists(home / "data" / "com.ulvara.launcher" / "download-settings.json"));
  EXPECT_FALSE(std::filesystem::exists(home / "config"));
}

TEST_F(UlvaraCmd, UnknownNamesRefusalsAndBadJsonExitWithTheirText) {
  // Names are matched exactly: a capital letter is enough to miss, and the trailing space in the
  // next call is not trimmed, which is why its message has two spaces before "not".
  expect_failure(run("Get_download_settings"), "Command Get_download_settings not found");
  expect_failure(run("get_download_settings "), "Command get_download_settings  not found");
  expect_failure(run("install_games", R"({"slug":"a","title":"A","version":"1","ticket":"t"})"),
                 "Command install_games not found");
  expect_failure(run("set_session_credentials", R"({"accessToken":"a","refreshToken":null})"),
                 "invalid args `refreshToken` for command `set_session_credentials`: invalid type: null, expected a "
                 "string");
  expect_failure(run("get_download_settings", "{not json"),
                 "The arguments are not valid JSON: key must be a string at line 1 column 2");
  // A malformed call never prints its text: it may hold a token.
  const std::string token = "secret-access-token-4711";
  // The three texts break in different ways: a misspelled null after the token, an object that is
  // never closed, and a byte inside the token that is not valid UTF-8.
  for (const std::string& arguments : {R"({"accessToken":")" + token + R"(", "refreshToken": nul})",
                                       R"({"accessToken":")" + token + "\"",
                                       R"({"accessToken":")" + token + "\xff\"}"}) {
    CmdOutcome outcome = run("set_session_token", arguments);
    EXPECT_EQ(outcome.exit_code, 1) << arguments;
    EXPECT_TRUE(outcome.err.starts_with("The arguments are not valid JSON: ")) << outcome.err;
    // Searching for the token's first word also catches a message that quotes just a part of it.
    EXPECT_EQ(outcome.err.find("secret"), std::string::npos) << outcome.err;
  }
  // The position counts from one: the opening brace, the quoted name, the colon, the quote and the
  // letter a take 11 bytes, so the bad byte is the twelfth.
  expect_failure(run("set_session_token", R"({"token":"a)" "\xff" R"("})"),
                 "The arguments are not valid JSON: invalid text at byte 12");
}

// The process id of a program that has ended.
uint32_t ended_process_id() {
  // The shell prints its own id, and run() returns its output and exit code, so by then the
  // process is over.
  auto ran = real_processes().run({"/bin/sh", {"-c", "echo $$"}});
  EXPECT_TRUE(ran);
  return ran ? static_cast<uint32_t>(std::stoul(ran->standard_output)) : 0;
}

TEST_F(UlvaraCmd, WhatAKilledOperationLeftIsRecoveredBeforeAnyCommand) {
  namespace fs = std::filesystem;
  using json = nlohmann::json;
  // An uninstallation killed after the game folder left its place, before the list forgot it;
  // and an installation killed while extracting.
  const fs::path data = home / "data" / "com.ulvara.launcher";
  const fs::path games = data / "games";
  // The suffix starts with the id of a process that has ended, which marks the folders as
  // leftovers. With the id of a running process they could belong to an operation still at work.
  const std::string dead = fmt::format("{}-1700000000000000000", ended_process_id());
  // The list below still names star-run although its folder has been renamed. Recovery has to
  // finish this uninstallation, removing both the folder and the entry.
  write_file(games / (".star-run.uninstalling-" + dead) / "1.0" / "Game.exe", "MZ");
  write_file(games / "moon-miner" / "1.0" / "Game.exe", "MZ");
  // The half-extracted 2.0 lies beside a complete 1.0. Recovery must remove the first and leave
  // the second alone.
  write_file(games / "moon-miner" / (".2.0.installing-" + dead) / "half.pak", "half");
  json list = json::array({{{"slug", "star-run"}, {"name", "Star Run"}, {"version", "1.0"},
                            {"installDir", (games / "star-run" / "1.0").string()},
                            {"executablePath", (games / "star-run" / "1.0" / "Game.exe").string()}},
                           {{"slug", "moon-miner"}, {"name", "Moon Miner"}, {"version", "1.0"},
                            {"installDir", (games / "moon-miner" / "1.0").string()},
                            {"executablePath", (games / "moon-miner" / "1.0" / "Game.exe").string()}}});
  write_file(data / "installed_games.json", list.dump(2));

  // Reading the settings has nothing to do with the library, so the changes checked below come
  // from the recovery that runs before the command.
  CmdOutcome settings = run("get_download_settings");
  EXPECT_EQ(settings.exit_code, 0) << settings.err;
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(games))
    left.push_back(fs::relative(entry.path(), games).string());
  std::sort(left.begin(), left.end());
  // The complete sorted listing is compared, so a forgotten hidden folder or a lost file would
  // both show.
  EXPECT_EQ(left, (std::vector<std::string>{"moon-miner", "moon-miner/1.0", "moon-miner/1.0/Game.exe"}));
  // The moon-miner entry must come through unchanged, as version 1.0.
  EXPECT_EQ(json::parse(read_file(data / "installed_games.json")), json::array({list[1]}));
  std::string log = read_file(log_file());
  EXPECT_NE(log.find("Interrupted operation: an unfinished uninstallation: star-run left the list"), std::string::npos)
      << log;
}

TEST_F(UlvaraCmd, ShutdownRunsTheConfiguredToolOnly) {
  // Without environment overrides the program would ignore ULVARA_SHUTDOWN_TOOL, and the accepted
  // cases would schedule a real power-off.
  if (!build::kEnvironmentOverrides) GTEST_SKIP() << "this build would run the real shutdown tool";
  const std::string range = "Shutdown delay must be between 1 and 180 minutes.";
  struct Case {
    std::string arguments;
    std::string exit_code;  // of the fake tool
    std::string tool_stderr;
    std::optional<std::string> failure;
    // Empty when the tool must not have been run at all.
    std::string recorded;
  };
  // The delays sit on both sides of the limits: 1 and 180 pass, 0 and 181 are refused. 4294967296
  // is one more than an unsigned 32-bit number can hold, so it fails while the arguments are read,
  // before the range is looked at, and so does 5.5.
  const Case cases[] = {
      {R"({"delayMinutes":1})", "0", "", std::nullopt, "-P\n+1\nULVARA downloads completed.\n"},
      {R"({"delayMinutes":180})", "0", "", std::nullopt, "-P\n+180\nULVARA downloads completed.\n"},
      {R"({"delayMinutes":0})", "0", "", range, ""},
      {R"({"delayMinutes":181})", "0", "", range, ""},
      {R"({"delayMinutes":5.5})", "0", "",
       "invalid args `delayMinutes` for command `schedule_pc_shutdown`: invalid type: floating point `5.5`, expected u32",
       ""},
      {R"({"delayMinutes":4294967296})", "0", "",
       "invalid args `delayMinutes` for command `schedule_pc_shutdown`: invalid value: integer `4294967296`, expected "
       "u32",
       ""},
      {R"({"delayMinutes":3})", "1", "Failed to schedule shutdown: already pending", "Failed to schedule shutdown: already pending",
       "-P\n+3\nULVARA downloads completed.\n"},
  };
  for (const Case& c : cases) {
    // The script appends, so what an earlier case recorded has to go first.
    std::filesystem::remove(record());
    set("FAKE_SHUTDOWN_EXIT", c.exit_code);
    set("FAKE_SHUTDOWN_STDERR", c.tool_stderr);
    CmdOutcome outcome = run("schedule_pc_shutdown", c.arguments);
    // In the case where the tool itself fails, the expected text is what the tool wrote to
    // standard error.
    if (c.failure) expect_failure(outcome, *c.failure);
    else expect_answer(outcome, "null");
    // A refused delay leaves no file, which reads as an empty record. The failing tool was run, so
    // its arguments are expected all the same.
    EXPECT_EQ(std::filesystem::exists(record()) ? read_file(record()) : "", c.recorded) << c.arguments;
  }

  // The scheduled power-off is cancelled once; with nothing scheduled any more the tool is not run.
  std::filesystem::remove(record());
  set("FAKE_SHUTDOWN_EXIT", "0");
  // The accepted cases created this file. The last case failed before the script reached the
  // schedule, so the file is still there to cancel.
  ASSERT_TRUE(std::filesystem::exists(scheduled()));
  expect_answer(run("cancel_pc_shutdown"), "null");
  EXPECT_EQ(read_file(record()), "-c\n");
  EXPECT_FALSE(std::filesystem::exists(scheduled()));
  expect_failure(run("cancel_pc_shutdown"), "No pending shutdown could be cancelled.");
  // The record still holds a single -c, which shows that the second cancellation was refused
  // without running the tool.
  EXPECT_EQ(read_file(record()), "-c\n");
  // Put back by hand so that the next cancellation gets as far as the tool, which now fails.
  write_file(scheduled(), "MODE=poweroff\n");
  set("FAKE_SHUTDOWN_EXIT", "1");
  // FAKE_SHUTDOWN_STDERR still holds the scheduling message from the last case, and yet the fixed
  // text is expected: a failed cancellation does not pass on the tool's own words.
  expect_failure(run("cancel_pc_shutdown"), "No pending shutdown could be cancelled.");
  EXPECT_EQ(read_file(record()), "-c\n-c\n");

  set("ULVARA_SHUTDOWN_TOOL", (home / "missing-tool").string());
  expect_failure(run("schedule_pc_shutdown", R"({"delayMinutes":10})"),
                 "Could not start the system shutdown: No such file or directory (os error 2)");
  // The failed cancellation above left the schedule file in place, so this call does try to start
  // the missing tool and reports that, rather than that nothing is pending.
  expect_failure(run("cancel_pc_shutdown"),
                 "Could not cancel the system shutdown: No such file or directory (os error 2)");
}

TEST_F(UlvaraCmd, SessionPersistsInTheSecretStoreBetweenRuns) {
  const std::string refresh(40, 'r');
  // Having no saved session is an ordinary answer with exit code 0, not a failure.
  expect_answer(run("get_session_credentials"), "null");
  // The accented letter is two bytes in UTF-8 and shows that a token comes back unchanged from the
  // store.
  expect_answer(run("set_session_credentials",
                    nlohmann::json{{"accessToken", "acc\xC3\xA9ss"}, {"refreshToken", refresh}}.dump()),
                "null");
  // The raw literals are interrupted around those two bytes because a raw string does not process
  // \x escapes.
  expect_answer(run("get_session_credentials"),
                R"({"accessToken":"acc)" "\xC3\xA9" R"(ss","refreshToken":")" + refresh + R"("})");
  expect_answer(run("get_session_token"), "\"acc\xC3\xA9ss\"");
  expect_answer(run("set_session_token", R"({"token":"bare"})"), "null");
  // Saving a bare token replaces the whole session, so the earlier refresh token is gone and does
  // not stay paired with a new access token.
  expect_answer(run("get_session_credentials"), R"({"accessToken":"bare","refreshToken":null})");
  expect_answer(run("clear_session_token"), "null");
  // Clearing twice is intended: with nothing left to clear, the command still succeeds.
  expect_answer(run("clear_session_token"), "null");
  expect_answer(run("get_session_token"), "null");
  // Nothing of the session is written in the clear anywhere in the home.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
    if (entry.is_regular_file()) {
      EXPECT_EQ(read_file(entry.path()).find("bare"), std::string::npos) << entry.path();
    }
}

// The backend is switched from the file to the secret service, and the bus address names a socket
// that does not exist, so reading, saving and clearing must each fail with their own opening text.
TEST_F(UlvaraCmd, NoSessionBusReadsAsUnreachableStorage) {
  set("SECRET_BACKEND", "service");
  set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string());
  // The tests compare up to here; what follows is the detail of the connection error and is left
  // open.
  const std::string unreachable = "Couldn't access platform secure storage: ";
  CmdOutcome read = run("get_session_token");
  EXPECT_EQ(read.exit_code, 1);
  EXPECT_TRUE(read.err.starts_with("Could not read saved session: " + unreachable)) << read.err;
  CmdOutcome write = run("set_session_token", R"({"token":"secret-token-value"})");
  EXPECT_EQ(write.exit_code, 1);
  EXPECT_TRUE(write.err.starts_with("Could not securely save session: " + unreachable)) << write.err;
  // The error goes to standard error, where a script may log it, so it must not repeat the token.
  EXPECT_EQ(write.err.find("secret-token-value"), std::string::npos);
  CmdOutcome clear = run("clear_session_token");
  EXPECT_TRUE(clear.err.starts_with("Could not clear saved session: " + unreachable)) << clear.err;
  EXPECT_FALSE(std::filesystem::exists(home / "keyring"));  // no fallback file
}

TEST_F(UlvaraCmd, FrontendErrorsGoToTheLogFileOnly) {
  expect_answer(run("log_frontend_error", R"({"message":"page broke\nhere"})"), "null");
  expect_answer(run("log_frontend_error", R"({"message":""})"), "null");
  std::string log = read_file(log_file());
  // The line break in the message is written as a backslash and an n, which keeps one error on one
  // log line. The last \n in the expected text is the real end of that line.
  EXPECT_NE(log.find("[ERROR][ulvara_launcher] Frontend error: page broke\\nhere\n"), std::string::npos) << log;
  // An empty message still gets its line, so no report is dropped.
  EXPECT_NE(log.find("[ERROR][ulvara_launcher] Frontend error: \n"), std::string::npos) << log;
}

// A data folder whose path is not valid UTF-8 could only be recorded with its bytes replaced:
// the game would be listed nowhere and its folder left for good. Registering there is refused
// before anything is made; an install folder that can be recorded serves all the same.
TEST_F(UlvaraCmd, ADataFolderWhoseNameIsNotUtf8IsNeverRecorded) {
  namespace fs = std::filesystem;
  using nlohmann::json;
  // The byte E9 would have to be followed by further bytes in UTF-8; at the end of a name it is
  // invalid, though Linux accepts it in a path.
  const fs::path data_home = home / "caf\xE9";
  set("XDG_DATA_HOME", data_home.string());
  const fs::path chosen = home / "pick" / "star-1.0";
  write_file(chosen / "bin" / "Game.exe", "exe");
  const std::string request = json{{"slug", "star"}, {"title", "Star"}, {"version", "1.0"},
                                   {"installDir", chosen.string()},
                                   {"executablePath", (chosen / "bin" / "Game.exe").string()}}.dump();
  // The message shows the replacement character, the bytes EF BF BD, in place of the bad byte, so
  // the output itself stays valid UTF-8.
  expect_failure(run("register_existing_game", request),
                 "The folder " + (home / "caf\xEF\xBF\xBD").string() +
                     " has a name that is not valid UTF-8 and cannot be recorded. "
                     "Rename it or choose another data folder (XDG_DATA_HOME).");
  EXPECT_FALSE(fs::exists(data_home / "com.ulvara.launcher" / "games"));
  // Reading still works in such a data folder; it is the registration that is refused.
  expect_answer(run("get_installed_games"), "[]");

  const fs::path games = home / "Games";
  // The install folder moves to a path that can be recorded, while the data folder keeps its
  // invalid name. Settings left out of the request are accepted as missing.
  ASSERT_EQ(run("set_download_settings", R"({"settings":{"installDirectory":")" + games.string() +
                                             R"(","maxConcurrentDownloads":2,"preallocateSpace":true}})").exit_code, 0);
  // The very same request now succeeds, so the refusal depended on where the game would be stored
  // and not on the game.
  ASSERT_EQ(run("register_existing_game", request).exit_code, 0);
  CmdOutcome listed = run("get_installed_games");
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  // The recorded folder is the one below the install folder, not the folder that the request
  // picked.
  EXPECT_EQ(json::parse(listed.out).at(0).at("installDir"), (games / "star" / "1.0").string());
  expect_answer(run("uninstall_game", R"({"slug":"star","version":"1.0"})"), "[]");
}

// One game goes through its whole life here, and the steps build on each other: the launches
// append to one record, and the later listing, switching and removal need both versions
// registered.
TEST_F(UlvaraCmd, LibraryCommandsRegisterListLaunchSwitchAndUninstall) {
  namespace fs = std::filesystem;
  using nlohmann::json;
  const fs::path record = home / "launch-record";
  // Records its working folder and its arguments, one line a run.
  const std::string recorder = "#!/bin/sh\nline=\"$(pwd)\"\nfor a in \"$@\"; do line=\"$line|$a\"; done\n"
                               "echo \"$line\" >> '" + record.string() + "'\n";
  // launch_game answers without waiting for the game, so the record may come later. The loop looks
  // 1000 times, 10 ms apart, which is about ten seconds, and then returns whatever there is so
  // that the failed comparison can show it.
  auto wait_for_record = [&](size_t lines) {
    for (int i = 0; i < 1000; ++i) {
      std::string text = read_file(record);
      if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_file(record);
  };
  write_file(home / "fake-wine", recorder);
  ::chmod((home / "fake-wine").c_str(), 0755);
  set("ULVARA_WINDOWS_RUNNER", (home / "fake-wine").string());

  // Version 1.0: a native program; version 2.0: a Windows image, started through the runner.
  const fs::path chosen_native = home / "picked" / "Demo 1";
  write_file(chosen_native / "bin" / "Game.exe", recorder);
  ::chmod((chosen_native / "bin" / "Game.exe").c_str(), 0755);
  // The smallest image that passes for a Windows program here. The four bytes at 0x3C hold a
  // little-endian offset; setting the first to 0x80 and leaving the rest zero points to 0x80,
  // where the PE mark stands.
  std::string image(0x100, '\0');
  image.replace(0, 2, "MZ");
  image[0x3C] = 0x80;
  // The length is given because the literal would otherwise end at its first zero byte.
  image.replace(0x80, 4, std::string("PE\0\0", 4));
  const fs::path chosen_windows = home / "picked" / "Demo 2";
  write_file(chosen_windows / "Demo.exe", image);

  const fs::path games = home / "data" / "com.ulvara.launcher" / "games" / "demo";
  using ordered = nlohmann::ordered_json;  // members in the answers' order
  const ordered first{{"slug", "demo"}, {"name", "Demo"}, {"version", "1.0"}, {"installDir", (games / "1.0").string()},
                   {"executablePath", (games / "1.0" / "bin" / "Game.exe").string()}};
  const ordered second{{"slug", "demo"}, {"name", "Demo Two"}, {"version", "2.0"},
                    {"installDir", (games / "2.0").string()}, {"executablePath", (games / "2.0" / "Demo.exe").string()}};

  expect_answer(run("get_installed_games"), "[]");
  // The title has spaces around it and the expected name has none, so it is trimmed on
  // registration.
  expect_answer(run("register_existing_game", json{{"slug", "demo"}, {"title", " Demo "}, {"version", "1.0"},
                                                   {"installDir", chosen_native.string()},
                                                   {"executablePath", (chosen_native / "bin" / "Game.exe").string()}}
                                                  .dump()),
                first.dump());
  expect_answer(run("launch_game", R"({"slug":"demo"})"), "null");
  // A native program runs directly, in its version's folder and without arguments, so the line is
  // the folder alone.
  EXPECT_EQ(wait_for_record(1), (games / "1.0").string() + "\n");

  expect_answer(run("register_existing_game", json{{"slug", "demo"}, {"title", "Demo Two"}, {"version", "2.0"},
                                                   {"installDir", chosen_windows.string()},
                                                   {"executablePath", (chosen_windows / "Demo.exe").string()}}
                                                  .dump()),
                second.dump());
  // The list holds one entry per game, and the version registered last has taken the place of 1.0,
  // whose files stay on disk.
  expect_answer(run("get_installed_games"), ordered::array({second}).dump());
  expect_answer(run("launch_game", R"({"slug":"demo"})"), "null");
  // The second line has the runner's form: the version's folder as working folder, then the path
  // of the Windows program as its one argument.
  EXPECT_EQ(wait_for_record(2), (games / "1.0").string() + "\n" + (games / "2.0").string() + "|" +
                                    (games / "2.0" / "Demo.exe").string() + "\n");

  CmdOutcome info = run("get_game_library_info", R"({"slug":"demo"})");
  ASSERT_EQ(info.exit_code, 0) << info.err;
  json parsed = json::parse(info.out);
  // The total covers both versions, the inactive one included: the length of the script plus the
  // 256 bytes of the image.
  EXPECT_EQ(parsed["sizeBytes"], recorder.size() + image.size());
  EXPECT_GT(parsed["freeBytes"].get<uint64_t>(), 0u);
  EXPECT_EQ(parsed["versions"], json::parse(R"([{"version":"1.0","path":")" + (games / "1.0").string() +
                                            R"(","sizeBytes":)" + std::to_string(recorder.size()) +
                                            R"(,"active":false},{"version":"2.0","path":")" +
                                            (games / "2.0").string() + R"(","sizeBytes":256,"active":true}])"));

  // Switching back changes version and paths but keeps the newest title, so the answer is the
  // first record under the name "Demo Two".
  ordered activated = first;
  activated["name"] = "Demo Two";
  expect_answer(run("activate_game_version", R"({"slug":"demo","version":"1.0"})"), activated.dump());
  // The list now names 1.0, so 2.0 does not count as installed and cannot be uninstalled by
  // itself.
  expect_failure(run("uninstall_game", R"({"slug":"demo","version":"2.0"})"),
                 "This installed game version was not found.");
  expect_failure(run("register_existing_game", R"({"slug":"demo","title":"x","version":"3.0","installDir":"/"})"),
                 "invalid args `executablePath` for command `register_existing_game`: command register_existing_game missing "
                 "required key executablePath");
  expect_answer(run("uninstall_game", R"({"slug":"demo","version":"1.0"})"), "[]");
  // Removing the active version takes the game's whole folder with it, the inactive 2.0 as well.
  EXPECT_FALSE(fs::exists(games));
  // Registration leaves the folder that the user picked as it was, and uninstalling touches the
  // library's own folder, so the original is still there.
  EXPECT_TRUE(fs::exists(chosen_native / "bin" / "Game.exe"));
  expect_failure(run("launch_game", R"({"slug":"demo"})"), "This game is not installed on this device.");
}

}  // namespace
}  // namespace ulvara
