/*
 * Checks the command table against a written-out contract, then drives a real dispatcher through
 * argument reading, answers, threads and shutdown. DispatcherFixture runs the standard table or a
 * test's own rows over a temporary home, and its call() turns an answer from another thread into a
 * return value. The later tests hold a line with a latch, send more calls meanwhile and read from
 * AnswerLog which answers came and in what order. The latches and logs are declared before the
 * dispatcher, since its threads may use them until it is gone.
 */
#include "shell/command_dispatcher.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "install/download_manager.h"
#include "platform/thread_priority.h"
#include "platform/utf8.h"
#include "tests/support/app_fixture.h"
#include "tests/support/recording_processes.h"
#include "tests/support/tree_snapshot.h"

namespace ulvara {
namespace {

using nlohmann::json;
using testing::AppFixture;
using testing::RecordingProcesses;

// The whole native contract: every command, its keys in reading order and where it runs.
struct ContractRow {
  // The order is part of the contract, because it decides which of several bad keys is refused
  // first.
  std::vector<std::pair<std::string_view, ArgumentKind>> arguments;
  // Left out below for commands that run on the command thread.
  CommandThread thread = CommandThread::commands;
  // True for backup, restore and move: a list read may be answered while such a call is still
  // running.
  bool long_copy = false;
};
const ArgumentKind T = ArgumentKind::text, P = ArgumentKind::path;
const CommandThread kWindow = CommandThread::window, kSession = CommandThread::session,
                    kShutdown = CommandThread::shutdown, kLists = CommandThread::lists,
                    kCommands = CommandThread::commands;
// Written out by hand instead of being derived from the table, so a change to a key, its kind, the
// thread or the copy flag has to be made in both places before the test passes. An entry such as
// {{}, kLists} is a command without arguments.
const std::map<std::string_view, ContractRow> kContract = {
    {"get_software", {{}, kLists}},
    {"add_software",
     {{{"name", T}, {"version", T}, {"executablePath", P}, {"accessEmail", T}, {"price", T}, {"description", T},
       {"imageUrl", T}}}},
    {"update_software",
     {{{"id", T}, {"name", T}, {"version", T}, {"accessEmail", T}, {"price", T}, {"description", T},
       {"imageUrl", T}}}},
    {"remove_software", {{{"id", T}}}},
    {"launch_software", {{{"id", T}}}},
    {"get_installed_games", {{}, kLists}},
    {"launch_game", {{{"slug", T}}}},
    {"get_game_library_info", {{{"slug", T}}}},
    {"activate_game_version", {{{"slug", T}, {"version", T}}}},
    {"uninstall_game", {{{"slug", T}, {"version", T}}}},
    {"register_existing_game",
     {{{"slug", T}, {"title", T}, {"version", T}, {"installDir", P}, {"executablePath", P}}}},
    {"backup_game", {{{"slug", T}, {"version", T}, {"destinationRoot", P}}, kCommands, true}},
    {"restore_game_backup", {{{"backupDirectory", P}, {"destinationRoot", P}}, kCommands, true}},
    {"move_game_install", {{{"slug", T}, {"version", T}, {"destinationRoot", P}}, kCommands, true}},
    {"get_download_settings", {{}, kLists}},
    {"set_download_settings", {{{"settings", ArgumentKind::settings}}}},
    {"install_game", {{{"slug", T}, {"title", T}, {"version", T}, {"ticket", T}}, CommandThread::task}},
    {"pause_game_download", {{{"slug", T}}, kWindow}},
    {"cancel_game_download", {{{"slug", T}, {"version", T}}, kWindow}},
    {"set_session_token", {{{"token", T}}, kSession}},
    {"get_session_token", {{}, kSession}},
    {"clear_session_token", {{}, kSession}},
    {"set_session_credentials", {{{"accessToken", T}, {"refreshToken", T}}, kSession}},
    {"get_session_credentials", {{}, kSession}},
    {"log_frontend_error", {{{"message", T}}, kWindow}},
    {"schedule_pc_shutdown", {{{"delayMinutes", ArgumentKind::u32}}, kShutdown}},
    {"cancel_pc_shutdown", {{}, kShutdown}},
};

// Going through the table row by row finds extra, doubled and changed rows, but not a missing one.
// The list of names at the end is there for that.
TEST(CommandTable, EveryRowMatchesTheContract) {
  std::set<std::string_view> seen;
  for (const CommandRow& row : standard_command_table()) {
    // find_row takes the first match, so a second row with the same name would never run.
    ASSERT_TRUE(seen.insert(row.name).second) << "two rows for " << row.name;
    auto contract = kContract.find(row.name);
    ASSERT_NE(contract, kContract.end()) << row.name << " is not a command of the contract";
    // Has to stop the test on a difference, because the loop below uses one index for both lists.
    ASSERT_EQ(row.arguments.size(), contract->second.arguments.size()) << row.name;
    for (size_t i = 0; i < row.arguments.size(); ++i) {
      EXPECT_EQ(row.arguments[i].key, contract->second.arguments[i].first) << row.name;
      EXPECT_EQ(row.arguments[i].kind, contract->second.arguments[i].second) << row.name;
    }
    EXPECT_EQ(row.thread, contract->second.thread) << row.name;
    EXPECT_EQ(row.long_copy, contract->second.long_copy) << row.name;
    // An empty std::function could be stored without complaint and would throw only when the
    // command is called.
    EXPECT_TRUE(row.body) << row.name;
  }
  for (std::string_view name : {"get_download_settings", "set_download_settings", "set_session_token",
                                "get_session_token", "clear_session_token", "set_session_credentials",
                                "get_session_credentials", "log_frontend_error", "schedule_pc_shutdown",
                                "cancel_pc_shutdown", "get_installed_games", "launch_game", "get_game_library_info",
                                "activate_game_version", "uninstall_game", "register_existing_game", "backup_game",
                                "restore_game_backup", "move_game_install", "get_software", "add_software",
                                "update_software", "remove_software", "launch_software", "install_game",
                                "pause_game_download", "cancel_game_download"})
    EXPECT_TRUE(seen.contains(name)) << name;
}

// A dispatcher over a temporary home, with recorded processes.
struct DispatcherFixture : AppFixture {
  // Declared before the dispatcher because app points to it, and a body may still use it while the
  // dispatcher's threads are ending.
  RecordingProcesses processes;
  // Optional so that a test can end the dispatcher early with reset() or build another one in its
  // place.
  std::optional<CommandDispatcher> dispatcher;

  // With task_threads set to 1, a single blocking call fills the pool, which the test of queued
  // calls at shutdown needs.
  explicit DispatcherFixture(std::optional<CommandTable> table = std::nullopt, size_t task_threads = 4) {
    app.processes = &processes;
    app.shutdown_tool = "/fake/shutdown";
    // A power-off counts as scheduled, so that a cancel runs the (recorded) tool.
    app.shutdown_record = home / "shutdown-scheduled";
    testing::write_file(app.shutdown_record, "MODE=poweroff\n");
    // The context takes a copy of app, so the fields above must be set before this line; later
    // changes to app would not reach the commands.
    dispatcher.emplace(CommandContext{app}, table ? std::move(*table) : standard_command_table(), task_threads);
  }

  // Dispatches and waits for the answer; nullopt when the call was not handled.
  std::optional<CommandAnswer> call(std::string name, json arguments = json::object()) {
    // std::function needs a target that can be copied and a promise cannot be, so the channel
    // shares it. This also keeps the promise alive until set_value has returned on the worker,
    // even if the caller already has the answer.
    auto answered = std::make_shared<std::promise<CommandAnswer>>();
    auto answer = answered->get_future();
    bool handled = dispatcher->dispatch_command(
        {std::move(name), std::move(arguments), [answered](CommandAnswer a) { answered->set_value(std::move(a)); }});
    // A call that was not handled is never answered, so there is nothing to wait for.
    if (!handled) return std::nullopt;
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return answer.get();
  }
};

// The near misses differ from a real name by case, a space or a letter, or are empty. Each must
// return false without an answer, because the caller then sends the refusal; an answer here would
// make two.
TEST(Dispatcher, OnlyTheExactNameSelectsACommand) {
  DispatcherFixture f;
  // The new home has no settings file, so the defaults are answered.
  EXPECT_EQ(f.call("get_download_settings"), CommandAnswer(download_settings_to_json(default_download_settings())));
  for (const char* name : {"Get_download_settings", "get_download_settings ", " get_download_settings",
                           "get_download_setting", "get_download_settingsX", "GET_DOWNLOAD_SETTINGS", "",
                           "install_games", "get_softwares"}) {
    bool answered = false;
    EXPECT_FALSE(f.dispatcher->dispatch_command({name, json::object(), [&](CommandAnswer) { answered = true; }}))
        << name;
    EXPECT_FALSE(answered) << name;
  }
  EXPECT_EQ(unknown_command_text("get_softwarex"), "Command get_softwarex not found");
}

// The row's order decides, not the order in the JSON object. With {"refreshToken": 7} both keys
// are wrong, one missing and one of the wrong type, and the refusal names accessToken because the
// row reads it first.
TEST(Dispatcher, ArgumentsAreReadInTableOrderAndTheFirstBadKeyIsRefused) {
  struct Case {
    std::string command;
    json arguments;
    std::string refusal;  // empty: reaches the body
  };
  const Case cases[] = {
      {"set_session_credentials", json::object(),
       "invalid args `accessToken` for command `set_session_credentials`: command set_session_credentials missing "
       "required key accessToken"},
      {"set_session_credentials", {{"refreshToken", 7}},
       "invalid args `accessToken` for command `set_session_credentials`: command set_session_credentials missing "
       "required key accessToken"},
      {"set_session_credentials", {{"accessToken", "a"}},
       "invalid args `refreshToken` for command `set_session_credentials`: command set_session_credentials missing "
       "required key refreshToken"},
      {"set_session_credentials", {{"accessToken", "a"}, {"refreshToken", nullptr}},
       "invalid args `refreshToken` for command `set_session_credentials`: invalid type: null, expected a string"},
      {"set_session_token", {{"token", 12}},
       "invalid args `token` for command `set_session_token`: invalid type: integer `12`, expected a string"},
      {"set_session_token", json::array({"tok"}),
       "invalid args `token` for command `set_session_token`: the arguments are sequence, not a JSON object"},
      {"log_frontend_error", nullptr,
       "invalid args `message` for command `log_frontend_error`: the arguments are null, not a JSON object"},
      {"set_download_settings", {{"settings", {{"maxConcurrentDownloads", 2}}}},
       "invalid args `settings` for command `set_download_settings`: missing field `preallocateSpace`"},
      {"set_download_settings", {{"settings", "{}"}},
       "invalid args `settings` for command `set_download_settings`: invalid type: a string, expected struct "
       "DownloadSettings"},
  };
  for (const Case& c : cases) {
    DispatcherFixture f;
    auto answer = f.call(c.command, c.arguments);
    ASSERT_TRUE(answer) << c.command;
    ASSERT_FALSE(*answer) << c.command << " " << c.arguments.dump();
    EXPECT_EQ(answer->error(), c.refusal) << c.arguments.dump();
    // The text alone would not show that the body was left out; an unwritten vault and a missing
    // settings file do.
    EXPECT_EQ(f.vault.writes(), 0);
    EXPECT_FALSE(std::filesystem::exists(f.data() / "download-settings.json"));
  }
}

// The system reads a path only up to a NUL: "…/moved\0x" would create "…/moved". Every path
// argument with one is refused before the body runs, so nothing is created or recorded.
TEST(Dispatcher, APathHoldingANulIsRefusedBeforeAnyUse) {
  // The length is given explicitly because a std::string built from the bare literal would stop at
  // the NUL and be empty.
  const std::string nul("\0", 1);
  DispatcherFixture f;
  const std::string base = f.home.path().string();
  const std::string reason = "the path holds a NUL character, which no file or folder name can hold";
  struct Case {
    std::string command;
    json arguments;
    std::string key;
  };
  // Starts from valid defaults and changes one field, so that the NUL is the only possible reason
  // for the refusal.
  json settings = json::parse(download_settings_to_json(default_download_settings()));
  settings["installDirectory"] = base + "/y" + nul + "/etc";
  const Case cases[] = {
      {"register_existing_game",
       {{"slug", "a"}, {"title", "A"}, {"version", "1"}, {"installDir", base},
        {"executablePath", base + "/tool.exe" + nul + ".txt"}},
       "executablePath"},
      {"register_existing_game",
       {{"slug", "a"}, {"title", "A"}, {"version", "1"}, {"installDir", base + "/g" + nul}, {"executablePath", base}},
       "installDir"},
      {"move_game_install", {{"slug", "a"}, {"version", "1"}, {"destinationRoot", base + "/moved" + nul + "x"}},
       "destinationRoot"},
      {"backup_game", {{"slug", "a"}, {"version", "1"}, {"destinationRoot", base + "/b" + nul}}, "destinationRoot"},
      {"restore_game_backup", {{"backupDirectory", base + "/k" + nul}, {"destinationRoot", base}}, "backupDirectory"},
      {"restore_game_backup", {{"backupDirectory", base}, {"destinationRoot", base + "/r" + nul}}, "destinationRoot"},
      {"add_software",
       {{"name", "n"}, {"version", "1"}, {"executablePath", base + "/t.exe" + nul}, {"accessEmail", ""},
        {"price", ""}, {"description", ""}, {"imageUrl", ""}},
       "executablePath"},
      {"set_download_settings", {{"settings", settings}}, "settings"},
  };
  // Taken once before all the cases, so a file or folder left behind by any of them shows in the
  // comparison at the end.
  auto before = testing::tree_snapshot(f.home.path());
  for (const Case& c : cases) {
    auto answer = f.call(c.command, c.arguments);
    ASSERT_TRUE(answer) << c.command;
    ASSERT_FALSE(*answer) << c.command << " " << c.key;
    // A path argument is named by its own key. The folder inside the settings has no key of its
    // own in the row, so the refusal names "settings" and puts the field in front of the reason.
    std::string expected = fmt::format("invalid args `{}` for command `{}`: {}{}", c.key, c.command,
                                       c.key == "settings" ? "installDirectory: " : "", reason);
    EXPECT_EQ(answer->error(), expected);
  }
  EXPECT_EQ(testing::tree_snapshot(f.home.path()), before) << "a refused call changed the disk";
}

// Two checks meet here. The argument reader refuses whatever is not a u32, with the "invalid args"
// prefix; the command itself then refuses whole numbers outside 1 to 180. So 4294967295, the
// largest u32, gets the range text, while 4294967296 is one too many for the reader and gets the
// prefixed one.
TEST(Dispatcher, DelayMinutesMustBeAnUnsigned32BitWholeNumber) {
  const std::string range = "Shutdown delay must be between 1 and 180 minutes.";
  const std::string prefix = "invalid args `delayMinutes` for command `schedule_pc_shutdown`: ";
  struct Case {
    // The JSON type counts as well as the number: 5.0 equals 5 but is held as floating point, and
    // is refused.
    json delay;
    std::string failure;  // "" for success
    bool runs_tool;
  };
  const Case cases[] = {
      {5.5, prefix + "invalid type: floating point `5.5`, expected u32", false},
      {5.0, prefix + "invalid type: floating point `5.0`, expected u32", false},
      {-1, prefix + "invalid value: integer `-1`, expected u32", false},
      {"5", prefix + "invalid type: a string, expected u32", false},
      {4294967296ull, prefix + "invalid value: integer `4294967296`, expected u32", false},
      {true, prefix + "invalid type: boolean `true`, expected u32", false},
      {nullptr, prefix + "invalid type: null, expected u32", false},
      {0, range, false},
      {181, range, false},
      {4294967295ull, range, false},
      {5, "", true},
  };
  for (const Case& c : cases) {
    DispatcherFixture f;
    // "extra" is not a key of the row and must change nothing in any case.
    auto answer = f.call("schedule_pc_shutdown", {{"delayMinutes", c.delay}, {"extra", "ignored"}});
    ASSERT_TRUE(answer);
    if (c.failure.empty()) EXPECT_EQ(*answer, CommandAnswer("null"));
    else EXPECT_EQ(answer->error(), c.failure) << c.delay.dump();
    // Only the accepted delay may start the tool; a refusal that came after the run would be
    // caught here.
    EXPECT_EQ(f.processes.runs.size(), c.runs_tool ? 1u : 0u) << c.delay.dump();
  }
}

// Uses the two argument kinds for which a string is the wrong type. A text or path argument would
// accept the token, so no type error could quote it.
TEST(Dispatcher, RefusalsNeverQuoteATextValue) {
  DispatcherFixture f;
  const std::string token = "secret-token-value";
  for (auto [command, arguments] : std::vector<std::pair<std::string, json>>{
           {"schedule_pc_shutdown", {{"delayMinutes", token}}},
           {"set_download_settings", {{"settings", token}}},
       }) {
    auto answer = f.call(command, arguments);
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().find(token), std::string::npos) << answer->error();
  }
}

// One fixture serves all the calls and keeps its state between them, so their order matters: what
// one line stores, later lines read back.
TEST(Dispatcher, AnswersAreCompactJsonOfTheBodyResult) {
  DispatcherFixture f;
  EXPECT_EQ(f.call("get_session_token", nullptr), CommandAnswer("null"));  // no keys: arguments not read
  EXPECT_EQ(f.call("get_session_credentials"), CommandAnswer("null"));
  // The quote and the newline in the token show in the next two answers that text is escaped on
  // its way out.
  EXPECT_EQ(f.call("set_session_token", {{"token", "t\"1\n"}}), CommandAnswer("null"));
  EXPECT_EQ(f.call("get_session_token"), CommandAnswer(R"("t\"1\n")"));
  // Setting only a session token leaves no refresh token; the key is still present, with null as
  // its value.
  EXPECT_EQ(f.call("get_session_credentials"), CommandAnswer(R"({"accessToken":"t\"1\n","refreshToken":null})"));
  EXPECT_EQ(f.call("clear_session_token"), CommandAnswer("null"));
  EXPECT_EQ(f.call("get_session_token"), CommandAnswer("null"));
  // An empty string is a valid text argument, so it gets past the reader; this refusal comes from
  // the command and has no "invalid args" prefix.
  EXPECT_EQ(f.call("set_session_token", {{"token", ""}}), CommandAnswer(std::unexpected("Invalid session token.")));
  EXPECT_EQ(f.call("log_frontend_error", {{"message", ""}}), CommandAnswer("null"));
  EXPECT_EQ(f.call("cancel_pc_shutdown"), CommandAnswer("null"));

  // resourceSaverMode and shutdownAfterDownloads are left out on purpose and must come back as
  // false. preallocateSpace has to be sent: the argument test above expects a refusal when it is
  // missing.
  json settings = {{"installDirectory", nullptr}, {"maxDownloadMbps", 2.5}, {"maxConcurrentDownloads", 3},
                   {"preallocateSpace", false}, {"shutdownDelayMinutes", 7}};
  const std::string stored =
      R"({"installDirectory":null,"maxDownloadMbps":2.5,"maxConcurrentDownloads":3,"preallocateSpace":false,)"
      R"("resourceSaverMode":false,"shutdownAfterDownloads":false,"shutdownDelayMinutes":7})";
  EXPECT_EQ(f.call("set_download_settings", {{"settings", settings}}), CommandAnswer(stored));
  EXPECT_EQ(f.call("get_download_settings", {{"unexpected", 1}}), CommandAnswer(stored));
  // Nine lies outside 1 to 5. The read after the refusal must still return the earlier settings,
  // so a refused change must not be stored, not even in part.
  settings["maxConcurrentDownloads"] = 9;
  EXPECT_EQ(f.call("set_download_settings", {{"settings", settings}}),
            CommandAnswer(std::unexpected("Choose between 1 and 5 simultaneous downloads.")));
  EXPECT_EQ(f.call("get_download_settings"), CommandAnswer(stored));
}

// Stand-in rows for the task mechanism: the real install body belongs to the download code.
CommandRow task_row(std::string_view name, CommandBody body) {
  // The one text argument lets a test tell its calls apart and also send a value of the wrong
  // type.
  return {name, {text_argument("slug")}, std::move(body), CommandThread::task};
}

TEST(DispatcherTasks, ATaskAnswersFromAWorkerWhileOtherCallsAreAnswered) {
  // Keeps the task open until the test has seen another call answered, so that the overlap is
  // forced and does not depend on timing.
  std::latch release(1);
  std::promise<std::thread::id> body_thread;
  CommandTable table = standard_command_table();
  table.push_back(task_row("stand_in_install", [&](const CommandContext&, const CommandArguments& a) {
    // A promise can be set only once, so this row serves a single call.
    body_thread.set_value(std::this_thread::get_id());
    release.wait();
    return CommandAnswer("\"installed " + a.text("slug") + "\"");
  }));
  DispatcherFixture f(std::move(table));

  std::promise<CommandAnswer> answered;
  auto answer = answered.get_future();
  ASSERT_TRUE(f.dispatcher->dispatch_command(
      {"stand_in_install", {{"slug", "demo"}}, [&](CommandAnswer a) { answered.set_value(std::move(a)); }}));
  // get() also waits until the body has started, so the calls below really are made while the task
  // runs.
  EXPECT_NE(body_thread.get_future().get(), std::this_thread::get_id());
  // The task is still running; another command is answered meanwhile.
  EXPECT_EQ(f.call("get_session_token"), CommandAnswer("null"));
  // A wait of zero only asks whether the answer is there yet.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.count_down();
  EXPECT_EQ(answer.get(), CommandAnswer("\"installed demo\""));
}

TEST(DispatcherTasks, TasksReadArgumentsByTheSameRulesAndRunSideBySide) {
  std::latch both_running(2);
  CommandTable table;
  table.push_back(task_row("stand_in_install", [&](const CommandContext&, const CommandArguments& a) {
    both_running.arrive_and_wait();  // only returns when two tasks run at once
    return CommandAnswer("\"" + a.text("slug") + "\"");
  }));
  DispatcherFixture f(std::move(table));
  std::promise<CommandAnswer> first, second;
  f.dispatcher->dispatch_command({"stand_in_install", {{"slug", "a"}}, [&](CommandAnswer x) { first.set_value(x); }});
  f.dispatcher->dispatch_command({"stand_in_install", {{"slug", "b"}}, [&](CommandAnswer x) { second.set_value(x); }});
  EXPECT_EQ(first.get_future().get(), CommandAnswer("\"a\""));
  EXPECT_EQ(second.get_future().get(), CommandAnswer("\"b\""));

  // Refused by the reader before the body runs. That matters here, because the latch has already
  // reached zero and must not be counted down again.
  EXPECT_EQ(f.call("stand_in_install", {{"slug", 3}}),
            CommandAnswer(std::unexpected(
                "invalid args `slug` for command `stand_in_install`: invalid type: integer `3`, expected a string")));
}

// The window row throws on the calling thread, the others on worker threads. In each case the
// exception must be caught on the thread where it was thrown and become the same failure text.
TEST(DispatcherTasks, AnExceptionBecomesTheCallsFailureOnEveryThread) {
  CommandTable table;
  for (auto [name, thread] : {std::pair{"throwing_task", CommandThread::task},
                              std::pair{"throwing_command", CommandThread::commands},
                              std::pair{"throwing_session", CommandThread::session},
                              std::pair{"throwing_window", CommandThread::window}})
    table.push_back({name, {}, [](const CommandContext&, const CommandArguments&) -> CommandAnswer {
                       throw std::runtime_error("disk vanished");
                     },
                     thread});
  table.push_back({"misread_command", {}, [](const CommandContext&, const CommandArguments& a) -> CommandAnswer {
                     // The row lists no keys, so asking for one throws: a mismatch between a row
                     // and its body shows up as an internal error of that command. Only the
                     // beginning of the text is compared, as the rest comes from the exception.
                     return CommandAnswer(a.text("not-in-the-row"));
                   }});
  DispatcherFixture f(std::move(table));
  for (const char* name : {"throwing_task", "throwing_command", "throwing_session", "throwing_window"}) {
    const CommandAnswer failed =
        std::unexpected(fmt::format("The command {} failed with an internal error: disk vanished", name));
    EXPECT_EQ(f.call(name), failed);
    // The thread survives: the next call still runs.
    EXPECT_EQ(f.call(name), failed);
  }
  auto answer = f.call("misread_command");
  ASSERT_FALSE(*answer);
  EXPECT_TRUE(answer->error().starts_with("The command misread_command failed with an internal error: "))
      << answer->error();
}

// The first call occupies the only worker of its line, so the second is still queued when the
// dispatcher is destroyed. Tasks behave like a line here because the pool is given one thread.
TEST(DispatcherTasks, ACallStillWaitingWhenTheDispatcherEndsIsRejected) {
  for (CommandThread thread : {CommandThread::task, CommandThread::commands, CommandThread::session}) {
    std::latch started(1), release(1);
    CommandTable table;
    table.push_back({"blocking", {text_argument("slug")},
                     [&](const CommandContext&, const CommandArguments&) {
                       started.count_down();
                       release.wait();
                       return CommandAnswer("null");
                     },
                     thread});
    auto f = std::make_unique<DispatcherFixture>(std::move(table), 1);

    std::promise<CommandAnswer> running, queued;
    f->dispatcher->dispatch_command({"blocking", {{"slug", "a"}}, [&](CommandAnswer x) { running.set_value(x); }});
    // Without this wait the dispatcher could end before the first call had begun, and that call
    // would be refused as well.
    started.wait();
    f->dispatcher->dispatch_command({"blocking", {{"slug", "b"}}, [&](CommandAnswer x) { queued.set_value(x); }});
    // Shutting the dispatcher down drops the queued call: it is refused, not left waiting.
    std::thread closing([&] { f->dispatcher.reset(); });
    // This get() comes before the release, so the queued call has to be refused while the first
    // body is still running. A shutdown that waited for the running body first would hang here.
    EXPECT_EQ(queued.get_future().get(),
              CommandAnswer(std::unexpected("The command blocking ended without an answer.")));
    release.count_down();
    closing.join();
    // A call that has already started is not cut off: it runs to its end and its answer still
    // arrives.
    EXPECT_EQ(running.get_future().get(), CommandAnswer("null"));
  }
}

// The calls of one test, answered from whatever thread: their order and their answers.
class AnswerLog {
 public:
  // An entry is added when the answer arrives, so the log shows the order of answering and not
  // that of dispatching. The channel keeps a pointer to this log, which therefore must not move.
  AnswerChannel channel(std::string label) {
    return [this, label = std::move(label)](CommandAnswer answer) {
      std::lock_guard lock(mutex_);
      entries_.emplace_back(label, std::move(answer));
      changed_.notify_all();
    };
  }
  // The labels in the order they were answered, once `count` are in (or after 30 s).
  std::vector<std::string> order(size_t count) {
    std::unique_lock lock(mutex_);
    // Giving up after a time makes a missing answer show as a failed comparison. More than count
    // labels can come back when further answers are already in.
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return entries_.size() >= count; });
    std::vector<std::string> labels;
    for (const auto& entry : entries_) labels.push_back(entry.first);
    return labels;
  }
  // The same, keeping only the labels of one line: nothing orders the answers of two lines.
  std::vector<std::string> order_within(size_t count, const std::set<std::string>& line) {
    // count covers the answers of all lines, not just those of the line asked for. order_within(4,
    // {"settings", "installed"}) below also counts the pause and the log message, and then drops
    // their labels.
    std::vector<std::string> labels = order(count);
    std::erase_if(labels, [&](const std::string& label) { return !line.contains(label); });
    return labels;
  }
  // Does not wait: nullopt means not answered so far, which is how a test shows that a held call
  // is still open.
  std::optional<CommandAnswer> answer_of(const std::string& label) {
    std::lock_guard lock(mutex_);
    for (const auto& [name, answer] : entries_)
      if (name == label) return answer;
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, CommandAnswer>> entries_;
};

// A body that holds its line until released: a copy of a large game.
struct HeldBody {
  // entered tells the test that the body is running, and release lets it end. A latch cannot be
  // set again, so one HeldBody serves one call.
  std::latch entered{1}, release{1};
  // Written before entered is counted down, so a test may read it without a lock once it has
  // waited for entered.
  std::thread::id thread;
  CommandBody body() {
    return [this](const CommandContext&, const CommandArguments&) {
      thread = std::this_thread::get_id();
      entered.count_down();
      release.wait();
      return CommandAnswer("\"held\"");
    };
  }
};

// Takes the three lines in turn. One is held by a blocking body with four calls queued behind it,
// while the other two must go on answering; after the release the queued calls must be answered in
// the order they were sent.
TEST(DispatcherLines, EachLineRunsItsCallsOneAtATimeInArrivalOrderWhileTheOthersGoOn) {
  const CommandThread lines[] = {CommandThread::commands, CommandThread::session, CommandThread::shutdown};
  auto row_name = [](CommandThread line) -> const char* {
    if (line == CommandThread::commands) return "note_on_commands";
    return line == CommandThread::session ? "note_on_session" : "note_on_shutdown";
  };
  for (CommandThread held_line : lines) {
    SCOPED_TRACE(row_name(held_line));
    HeldBody held;
    std::mutex turns_mutex;
    std::vector<std::pair<std::string, std::thread::id>> turns;
    CommandTable table;
    table.push_back({"hold", {}, held.body(), held_line});
    for (CommandThread line : lines)
      table.push_back({row_name(line),
                       {text_argument("label")},
                       [&](const CommandContext&, const CommandArguments& a) {
                         // Bodies on different lines can get here at the same moment, so the list
                         // needs a lock although each line runs one call at a time.
                         std::lock_guard lock(turns_mutex);
                         turns.emplace_back(a.text("label"), std::this_thread::get_id());
                         return CommandAnswer("\"" + a.text("label") + "\"");
                       },
                       line});
    AnswerLog log;  // outlives the dispatcher, which may answer while it ends
    DispatcherFixture f(std::move(table));

    ASSERT_TRUE(f.dispatcher->dispatch_command({"hold", json::object(), log.channel("hold")}));
    // From here on the line is occupied, so the calls below are certain to queue behind the held
    // one.
    held.entered.wait();
    EXPECT_NE(held.thread, std::this_thread::get_id());
    for (const char* label : {"first", "second", "third"})
      ASSERT_TRUE(f.dispatcher->dispatch_command({row_name(held_line), {{"label", label}}, log.channel(label)}));
    // A refusal waits its turn like a body.
    f.dispatcher->dispatch_command({row_name(held_line), {{"label", 4}}, log.channel("refused")});
    // Every other line answers while this one is held.
    for (CommandThread line : lines)
      if (line != held_line)
        f.dispatcher->dispatch_command({row_name(line), {{"label", "other"}}, log.channel("other")});
    // Two lines are free, so two answers can come in during the hold. They share a label because
    // nothing decides which of them is first.
    EXPECT_EQ(log.order(2), (std::vector<std::string>{"other", "other"}));

    held.release.count_down();
    // Seven in all: two from the free lines, then the held call, its three notes and the refusal.
    EXPECT_EQ(log.order(7), (std::vector<std::string>{"other", "other", "hold", "first", "second", "third",
                                                      "refused"}));
    EXPECT_EQ(log.answer_of("first"), CommandAnswer("\"first\""));
    auto refused = log.answer_of("refused");
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
    std::lock_guard lock(turns_mutex);
    // The free lines wrote to turns as well, from threads of their own. Keeping only the held
    // thread's entries shows that the three notes ran on that same thread, and that the refused
    // call never reached the body.
    std::vector<std::string> line_turns;
    for (const auto& [label, thread] : turns)
      if (thread == held.thread) line_turns.push_back(label);
    EXPECT_EQ(line_turns, (std::vector<std::string>{"first", "second", "third"}));
  }
}

TEST(DispatcherLines, WhileACopyHoldsTheCommandThreadListReadsDownloadsSessionAndShutdownAreAnswered) {
  HeldBody held;
  CommandTable table = standard_command_table();
  table.push_back({"stand_in_copy", {}, held.body(), CommandThread::commands, /*long_copy=*/true});
  // Declared before the fixture because the context holds only a plain pointer to it.
  DownloadManager downloads;
  AnswerLog log;  // outlives the dispatcher, which may answer while it ends
  DispatcherFixture f;
  // Replaces the fixture's dispatcher, whose context has no download manager; the pause below
  // needs one.
  f.dispatcher.emplace(CommandContext{f.app, &downloads}, std::move(table));
  // Registers a download for the pause to act on; control gives the test a direct view of its
  // paused flag.
  auto control = *downloads.register_download("star-run");

  f.dispatcher->dispatch_command({"stand_in_copy", json::object(), log.channel("copy")});
  held.entered.wait();
  f.dispatcher->dispatch_command({"get_download_settings", json::object(), log.channel("settings")});
  f.dispatcher->dispatch_command({"get_installed_games", json::object(), log.channel("installed")});
  // Pause and the front-end log are answered before their call returns, on the calling thread.
  f.dispatcher->dispatch_command({"pause_game_download", {{"slug", "star-run"}}, log.channel("pause")});
  EXPECT_EQ(log.answer_of("pause"), CommandAnswer("null"));
  EXPECT_TRUE(control->paused.load());
  f.dispatcher->dispatch_command({"log_frontend_error", {{"message", "still here"}}, log.channel("log")});
  EXPECT_EQ(log.answer_of("log"), CommandAnswer("null"));
  // The next three calls wait for their answers while the copy is still held, so a session or
  // shutdown line that depended on the command thread would time out here.
  EXPECT_EQ(f.call("set_session_token", {{"token", "tok"}}), CommandAnswer("null"));
  EXPECT_EQ(f.call("get_session_token"), CommandAnswer("\"tok\""));
  EXPECT_EQ(f.call("cancel_pc_shutdown"), CommandAnswer("null"));
  // The fixture's record says that a power-off is scheduled, so the cancel has to run the tool
  // once.
  EXPECT_EQ(f.processes.runs.size(), 1u);
  // The list reads answer what is committed, in their order, while the copy still runs; their
  // line is not ordered against the calling thread's answers above.
  EXPECT_EQ(log.order_within(4, {"settings", "installed"}), (std::vector<std::string>{"settings", "installed"}));
  EXPECT_EQ(log.answer_of("settings"), CommandAnswer(download_settings_to_json(default_download_settings())));
  EXPECT_EQ(log.answer_of("installed"), CommandAnswer("[]"));
  // Checked before the release, which proves that all the answers above came while the copy was
  // running.
  EXPECT_FALSE(log.answer_of("copy"));

  held.release.count_down();
  // Five are logged: settings, installed, pause, log and copy. The session and shutdown calls went
  // through call() and are not in this log.
  EXPECT_EQ(log.order(5).back(), "copy");
}

// A list read comes after every call the page made before it on the command thread, except a
// copy that is running: the copy changes the lists only when it commits.
TEST(DispatcherLines, AListReadWaitsForTheChangesBeforeItButNotForARunningCopy) {
  struct Case {
    const char* name;
    // Becomes the row's long_copy. The held body is the same in every case, so the flag alone
    // decides whether the read may overtake it.
    bool held_is_copy;
    bool change_queued;  // a change after the held call, before the read
    std::vector<std::string> answered_while_held;
    std::vector<std::string> order;
  };
  // The read remembers how many calls were given to the command thread before it. In the first
  // case that is 1 with 0 finished, and since 0 + 1 == 1 and a copy is running, the read goes
  // ahead. In the second the numbers are the same but no copy is running, so it waits. In the
  // third, 2 calls are ahead: 0 + 1 is not 2, and once the copy has ended the change is no copy,
  // so the read waits for both.
  const Case cases[] = {
      {"a running copy", true, false, {"read"}, {"read", "held"}},
      {"a running change", false, false, {}, {"held", "read"}},
      {"a change queued behind a running copy", true, true, {}, {"held", "change", "read"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeldBody held;
    CommandTable table;
    table.push_back({"hold", {}, held.body(), CommandThread::commands, c.held_is_copy});
    table.push_back({"change", {}, [](const CommandContext&, const CommandArguments&) { return CommandAnswer("1"); }});
    table.push_back({"read", {}, [](const CommandContext&, const CommandArguments&) { return CommandAnswer("2"); },
                     CommandThread::lists});
    AnswerLog log;  // outlives the dispatcher, which may answer while it ends
    DispatcherFixture f(std::move(table));
    f.dispatcher->dispatch_command({"hold", json::object(), log.channel("held")});
    held.entered.wait();
    if (c.change_queued) f.dispatcher->dispatch_command({"change", json::object(), log.channel("change")});
    f.dispatcher->dispatch_command({"read", json::object(), log.channel("read")});
    // In the other two cases there is no answer to wait for during the hold. A read that came too
    // early would still be caught, as it would be the first label in the final order.
    if (!c.answered_while_held.empty()) {
      EXPECT_EQ(log.order(c.answered_while_held.size()), c.answered_while_held);
    }
    held.release.count_down();
    EXPECT_EQ(log.order(c.order.size()), c.order);
  }
}

// The read may already have left its queue and be waiting inside its task for the held call, so
// dropping queued work would not end it. The destructor sets closing and wakes it; the task then
// returns without running the body, and the call is refused.
TEST(DispatcherLines, AListReadStillWaitingWhenTheDispatcherEndsIsRejected) {
  HeldBody held;
  CommandTable table;
  // Not marked as a copy, so the read sent after it has to wait.
  table.push_back({"hold", {}, held.body()});
  table.push_back({"read", {}, [](const CommandContext&, const CommandArguments&) { return CommandAnswer("2"); },
                   CommandThread::lists});
  AnswerLog log;
  {
    DispatcherFixture f(std::move(table));
    f.dispatcher->dispatch_command({"hold", json::object(), log.channel("held")});
    held.entered.wait();
    f.dispatcher->dispatch_command({"read", json::object(), log.channel("read")});
    std::thread closing([&] { f.dispatcher.reset(); });
    // The read is refused while the held body is still running, so it is the only entry in the log
    // at this point.
    EXPECT_EQ(log.order(1), (std::vector<std::string>{"read"}));
    held.release.count_down();
    closing.join();
  }
  auto read = log.answer_of("read");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, CommandAnswer(std::unexpected(std::string("The command read ended without an answer."))));
}

TEST(DispatcherLines, TheCommandThreadRunsBelowTheOthers) {
  // The body answers with the niceness of the thread it runs on. Linux uses -20 to 19, so -100
  // cannot be mistaken for a real value when the reading fails.
  auto niceness_row = [](std::string_view name, CommandThread thread) -> CommandRow {
    return {name, {}, [](const CommandContext&, const CommandArguments&) {
              return CommandAnswer(std::to_string(current_thread_niceness().value_or(-100)));
            },
            thread};
  };
  CommandTable table;
  table.push_back(niceness_row("on_commands", CommandThread::commands));
  table.push_back(niceness_row("on_session", CommandThread::session));
  table.push_back(niceness_row("on_task", CommandThread::task));
  DispatcherFixture f(std::move(table));
  // New threads on Linux start with the niceness of the thread that creates them, so the test's
  // own value is what the session and task threads should show.
  const int base = *current_thread_niceness();
  // A higher niceness means a lower priority. The larger of the two is expected because the tests
  // may themselves be run at a niceness above the background one, and the command thread then
  // keeps that value.
  EXPECT_EQ(f.call("on_commands"), CommandAnswer(std::to_string(std::max(base, kBackgroundNiceness))));
  EXPECT_EQ(f.call("on_session"), CommandAnswer(std::to_string(base)));
  EXPECT_EQ(f.call("on_task"), CommandAnswer(std::to_string(base)));
}

TEST(DispatcherLines, AtExitTheShortLinesAreFinishedButACopyIsNotWaitedFor) {
  HeldBody copy, keyring;
  CommandTable table = standard_command_table();
  table.push_back({"stand_in_copy", {}, copy.body()});
  table.push_back({"stand_in_keyring", {}, keyring.body(), CommandThread::session});
  AnswerLog log;  // outlives the dispatcher, which may answer while it ends
  DispatcherFixture f(std::move(table));
  f.dispatcher->dispatch_command({"stand_in_copy", json::object(), log.channel("copy")});
  f.dispatcher->dispatch_command({"stand_in_keyring", json::object(), log.channel("keyring")});
  // Queued behind the held keyring body on the session line, like a sign-out asked for just before
  // Quit.
  f.dispatcher->dispatch_command({"clear_session_token", json::object(), log.channel("sign-out")});
  copy.entered.wait();
  keyring.entered.wait();
  // The session line cannot get past the keyring body, so the wait has to end at its limit and
  // report that work was left.
  EXPECT_FALSE(f.dispatcher->finish_short_lines(std::chrono::milliseconds(20)));

  keyring.release.count_down();
  // The copy is still held on the command thread, so a true result shows that this thread is not
  // waited for.
  EXPECT_TRUE(f.dispatcher->finish_short_lines(std::chrono::seconds(30)));
  // The sign-out's answer must be in already, since the session line has now run all that it held.
  EXPECT_EQ(log.answer_of("sign-out"), CommandAnswer("null"));
  EXPECT_FALSE(log.answer_of("copy"));
  // Needed before the fixture is destroyed, because the end of the dispatcher waits for a body
  // that is already running.
  copy.release.count_down();
}

}  // namespace
}  // namespace ulvara
