/*
 * Sends request texts through a real BridgeRouter whose handlers only record what reaches them,
 * and compares each answer exactly. The fixture joins a recording command handler, one recording
 * shell operation and a ready counter to the program's own list of granted operations, so a test
 * can tell a refused request from one that ran. The exception test builds a router of its own,
 * because it needs operation bodies that throw. The last test checks how page URIs are classed as
 * local or remote, without a router.
 */
#include "shell/bridge_router.h"

#include <gtest/gtest.h>

#include <optional>

namespace ulvara {
namespace {

// The router's callbacks capture this, so a fixture must stay where it was built and must not be
// copied or moved.
struct RouterFixture {
  std::vector<CommandCall> calls;
  std::vector<std::string> operations_run;
  int ready = 0;
  // Declared after the lists and the counter, so that they exist before the callbacks that write
  // to them and are destroyed after the router.
  BridgeRouter router;

  RouterFixture()
      : router(granted_shell_operations(),
               [this](CommandCall call) {
                 // Plays a name the program does not have: false without an answer leaves the
                 // refusal to the router.
                 if (call.name == "no_such_command") return false;
                 // Answered before the call is moved into the list; afterwards its channel would
                 // belong to the stored call.
                 call.answer(CommandAnswer("\"done\""));
                 calls.push_back(std::move(call));
                 return true;
               },
               ShellOperationTable{{"window.is_visible",
                                    [this](const nlohmann::json&, AnswerChannel answer) {
                                      operations_run.push_back("window.is_visible");
                                      answer(CommandAnswer("true"));
                                    }}},
               [this] { ++ready; }) {}

  // The answer, exactly once.
  CommandAnswer send(const BridgeCaller& caller, std::string_view request) {
    std::vector<CommandAnswer> answers;
    // Appends instead of assigning, so that a second answer shows in the size check instead of
    // replacing the first. Capturing by reference is enough because the bodies here answer before
    // handle returns.
    router.handle(caller, request, [&](CommandAnswer answer) { answers.push_back(std::move(answer)); });
    EXPECT_EQ(answers.size(), 1u) << request;
    // The expectation above has already failed for an empty list; the substitute error only keeps
    // front() from being called on it.
    return answers.empty() ? CommandAnswer(std::unexpected("no answer")) : answers.front();
  }
};

const BridgeCaller kOwnPage{"main", "app://ulvara/index.html"};

CommandAnswer ok(std::string json) { return CommandAnswer(std::move(json)); }
CommandAnswer refused(std::string text) { return std::unexpected(std::move(text)); }

// Both the page's URI and the window's label count: a host that merely begins with ours is
// refused, and so is our own page in the window "other". The texts also tell two refusals of an
// operation apart: log.log is not allowed, while process.restart is allowed but has no body in the
// fixture's table.
TEST(BridgeRouter, RequestsAndTheirAnswers) {
  struct Case {
    BridgeCaller caller;
    std::string request;
    // A success holds JSON text, so a string result keeps its quotes: "\"done\"" is six characters
    // long, quotes included.
    CommandAnswer answer;
  } cases[] = {
      {kOwnPage, R"({"kind":"invoke","id":1,"cmd":"get_installed_games","args":{}})", ok("\"done\"")},
      {{"main", "app://ulvara/library?x#y"}, R"({"kind":"invoke","cmd":"get_installed_games"})", ok("\"done\"")},
      {kOwnPage, R"({"kind":"invoke","cmd":"no_such_command","args":{}})", refused("Command no_such_command not found")},
      {{"main", "https://evil.example/"}, R"({"kind":"invoke","cmd":"get_installed_games","args":{}})",
       refused("The command get_installed_games is not allowed from this page.")},
      {{"main", "app://ulvara.evil/index.html"}, R"({"kind":"invoke","cmd":"get_installed_games","args":{}})",
       refused("The command get_installed_games is not allowed from this page.")},
      {{"other", "app://ulvara/index.html"}, R"({"kind":"invoke","cmd":"get_installed_games","args":{}})",
       refused("The command get_installed_games is not allowed from this page.")},
      {kOwnPage, R"({"kind":"op","op":"window.is_visible","args":{}})", ok("true")},
      {kOwnPage, R"({"kind":"op","op":"window.set_title","args":{"title":"x"}})",
       refused("The shell operation window.set_title is not allowed.")},
      {kOwnPage, R"({"kind":"op","op":"dialog.save","args":{}})", refused("The shell operation dialog.save is not allowed.")},
      {kOwnPage, R"({"kind":"op","op":"log.log","args":{}})", refused("The shell operation log.log is not allowed.")},
      {kOwnPage, R"({"kind":"op","op":"process.restart","args":{}})",
       refused("The shell operation process.restart is not available in this launcher.")},
      {{"main", "https://evil.example/"}, R"({"kind":"op","op":"window.is_visible","args":{}})",
       refused("The shell operation window.is_visible is not allowed.")},
      {kOwnPage, R"({"kind":"op","op":"window.is_visible","args":[1]})",
       refused("Invalid arguments for window.is_visible: expected an object.")},
      {kOwnPage, "not json", refused("Invalid bridge request: not a JSON object.")},
      {kOwnPage, "[1,2]", refused("Invalid bridge request: not a JSON object.")},
      {kOwnPage, R"({"cmd":"x"})", refused("Invalid bridge request: \"kind\" must be a text.")},
      {kOwnPage, R"({"kind":"launch"})", refused("Invalid bridge request: unknown kind \"launch\".")},
      {kOwnPage, R"({"kind":"invoke","cmd":""})", refused("Invalid bridge request: \"cmd\" must be a command name.")},
      {kOwnPage, R"({"kind":"invoke","cmd":7})", refused("Invalid bridge request: \"cmd\" must be a command name.")},
      {kOwnPage, R"({"kind":"op"})", refused("Invalid bridge request: \"op\" must be a shell operation name.")},
  };
  for (const auto& c : cases) {
    RouterFixture fixture;
    EXPECT_EQ(fixture.send(c.caller, c.request), c.answer) << c.request << " from " << c.caller.page_uri;
  }
}

// A refusal text alone does not prove that nothing ran, so this test looks at the recorded lists,
// which must still be empty after a foreign page has tried both kinds of request.
TEST(BridgeRouter, OnlyOurOwnPageReachesTheCommandHandler) {
  RouterFixture fixture;
  fixture.send({"main", "https://evil.example/"}, R"({"kind":"invoke","cmd":"get_installed_games","args":{}})");
  fixture.send({"main", "https://evil.example/"}, R"({"kind":"op","op":"window.is_visible"})");
  EXPECT_TRUE(fixture.calls.empty());
  EXPECT_TRUE(fixture.operations_run.empty());

  fixture.send(kOwnPage, R"({"kind":"invoke","cmd":"backup_game","args":{"slug":"a","version":"1"}})");
  fixture.send(kOwnPage, R"({"kind":"invoke","cmd":"get_installed_games"})");
  ASSERT_EQ(fixture.calls.size(), 2u);
  EXPECT_EQ(fixture.calls[0].name, "backup_game");
  EXPECT_EQ(fixture.calls[0].arguments, (nlohmann::json{{"slug", "a"}, {"version", "1"}}));
  // The second request has no "args" at all; the handler must get an empty object for it, not
  // null.
  EXPECT_EQ(fixture.calls[1].arguments, nlohmann::json::object());
}

TEST(BridgeRouter, ReadyCountsOnlyFromOurPage) {
  RouterFixture fixture;
  // A foreign page gets the same "null" as our own, so only the counter shows that its message had
  // no effect.
  EXPECT_EQ(fixture.send({"main", "https://evil.example/"}, R"({"kind":"ready"})"), ok("null"));
  EXPECT_EQ(fixture.ready, 0);
  fixture.send(kOwnPage, R"({"kind":"ready"})");
  EXPECT_EQ(fixture.ready, 1);
}

// One body throws before it has answered and the other afterwards. The first error must become the
// answer; the second must not add another one.
TEST(BridgeRouter, AnExceptionInAShellOperationBecomesItsOnlyAnswer) {
  ShellOperationTable operations{
      {"dialog.open",
       [](const nlohmann::json&, AnswerChannel answer) {
         // In UTF-8 the byte E9 opens a three-byte sequence, but the string ends there. dump()
         // throws while the argument is still being built, so the channel is not called.
         answer(nlohmann::json(std::string("/home/caf\xE9")).dump());  // throws before answering
       }},
      {"notification.notify", [](const nlohmann::json&, AnswerChannel answer) {
         answer(CommandAnswer("null"));
         throw std::runtime_error("after the answer");
       }}};
  // Both requests are shell operations from a page that never reports ready, so neither of the
  // null callbacks is called.
  BridgeRouter router(granted_shell_operations(), nullptr, operations, nullptr);
  struct Case {
    std::string request;
    CommandAnswer answer;
  } cases[] = {
      {R"({"kind":"op","op":"dialog.open","args":{}})",
       refused("The shell operation dialog.open failed with an internal error: [json.exception.type_error.316] "
               "incomplete UTF-8 string; last byte: 0xE9")},
      {R"({"kind":"op","op":"notification.notify","args":{}})", ok("null")},
  };
  for (const Case& c : cases) {
    std::vector<CommandAnswer> answers;
    router.handle(kOwnPage, c.request, [&](CommandAnswer answer) { answers.push_back(std::move(answer)); });
    // Comparing whole lists checks the number of answers together with the text.
    EXPECT_EQ(answers, std::vector<CommandAnswer>{c.answer}) << c.request;
  }
}

// Our origin must be followed by the end of the URI or by a slash. A longer host name or a port
// after it makes the page remote, and so does another scheme with the same host.
TEST(BridgeRouter, ContentOrigins) {
  struct Case {
    const char* uri;
    ContentOrigin origin;
  } cases[] = {
      {"app://ulvara", ContentOrigin::local},         {"app://ulvara/", ContentOrigin::local},
      {"app://ulvara/a/b?c", ContentOrigin::local},   {"app://ulvara.evil/", ContentOrigin::remote},
      {"app://ulvara:80/", ContentOrigin::remote},    {"app://other/", ContentOrigin::remote},
      {"https://ulvara/", ContentOrigin::remote},     {"", ContentOrigin::remote},
      {"about:blank", ContentOrigin::remote},
  };
  for (const auto& c : cases) EXPECT_EQ(content_origin_of(c.uri), c.origin) << c.uri;
}

}  // namespace
}  // namespace ulvara
