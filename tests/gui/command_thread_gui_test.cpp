// A long command does not freeze the real window: while a held command occupies the command
// thread (the shell harness's `hold_command_thread`, in front of the program's dispatcher),
// the window keeps drawing the page's animation, the other bridge calls and progress events
// are answered, a command that must wait its turn answers after the held command, the tray's Open
// brings the hidden window back, and the tray's Quit ends the process at once.
// Run by scripts/test-gui.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "tests/gui/gui_support.h"
#include "tests/gui/x_window.h"

namespace {

using namespace ulvara::gui;

// The page's side: every answer and event in arrival order.
const char* const kRecorder = R"JS(
  window.__answers = [];
  window.__events = [];
  window.addEventListener('ulvara-bridge-response', (event) => window.__answers.push(JSON.parse(event.detail)));
  window.addEventListener('ulvara-bridge-event', (event) => window.__events.push(JSON.parse(event.detail)));
  window.__send = (request) =>
    window.dispatchEvent(new CustomEvent('ulvara-bridge-request', { detail: JSON.stringify(request) }));
  return 0;)JS";

// Sends the requests at once, then waits until the listed ids are answered and `frames` more
// animation frames have run (about half a second); gives up after 15 s with what it has.
const char* const kSendAndWatch = R"JS(
  const [requests, awaited, frames, done] = arguments;
  const startFrames = window.__frames;
  const started = performance.now();
  requests.forEach(window.__send);
  const check = () => {
    const answered = window.__answers.map((answer) => answer.id);
    const complete = awaited.every((id) => answered.includes(id)) && window.__frames - startFrames >= frames;
    if (complete || performance.now() - started > 15000)
      return done({ complete, answered, events: window.__events.length });
    setTimeout(check, 50);
  };
  check();)JS";

json answer_of(LauncherSession& shell, const std::string& id) {
  return shell.script("return window.__answers.find((answer) => answer.id === arguments[0]) ?? null;",
                      json::array({id}));
}

// The test's calls have text ids: the page's own bridge client numbers its calls, and answers
// to those keep coming while the page starts.
json invoke(const std::string& id, const std::string& command, const json& arguments = json::object()) {
  return {{"kind", "invoke"}, {"id", id}, {"cmd", command}, {"args", arguments}};
}

// The frames the window drew while the page ran 30 more animation frames.
size_t window_frames_over_30_page_frames(LauncherSession& shell, XWindowProbe::WindowId window) {
  PaintWatch paints(window);
  int start = shell.script("return window.__frames;").get<int>();
  wait_until([&] { return shell.script("return window.__frames;").get<int>() >= start + 30; });
  return paints.stop().size();
}

TEST(CommandThreadGui, TheWindowKeepsAnsweringWhileALongCommandRuns) {
  XWindowProbe x;
  ASSERT_TRUE(x.ok()) << "no X display";
  fs::path home = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / "command-thread-home";
  LauncherSession shell({.program = ULVARA_SHELL_HARNESS,
                         .output_name = "command-thread",
                         .environment = private_home_environment(home)});
  ASSERT_TRUE(wait_until([&] { return shell.script("return document.readyState;") == "complete"; }));
  ASSERT_EQ(shell.bridge({{"kind", "op"}, {"op", "event.listen"}, {"args", {{"event", "game-download-progress"}}}}),
            (json{{"ok", true}, {"value", nullptr}}));
  shell.script(kRecorder);
  shell.script(kAnimatePage);
  XWindowProbe::WindowId window = 0;
  ASSERT_TRUE(wait_until([&] { return (window = x.find("ULVARA Launcher")) != 0 && x.geometry(window).viewable; }));
  ASSERT_GE(window_frames_over_30_page_frames(shell, window), 10u) << "the idle window draws no frames";

  // The held command occupies the command thread; the settings read waits behind it, everything else goes on.
  json requests = {invoke("held", "hold_command_thread"),
                   invoke("settings", "get_download_settings"),
                   invoke("pause", "pause_game_download", {{"slug", "star-run"}}),
                   invoke("credentials", "get_session_credentials"),
                   {{"kind", "op"}, {"id", "visible"}, {"op", "window.is_visible"}, {"args", json::object()}},
                   invoke("progress", "emit_progress", {{"count", 20}}),
                   invoke("log", "log_frontend_error", {{"message", "while held"}})};
  PaintWatch paints(window);
  json watched = shell.async_script(kSendAndWatch, json::array({requests, {"pause", "credentials", "visible", "progress", "log"}, 30}));
  size_t frames_while_held = paints.stop().size();
  EXPECT_EQ(watched.at("complete"), true) << watched.dump();
  EXPECT_GE(frames_while_held, 10u) << "the window stood still while the command thread was held";
  EXPECT_EQ(watched.at("events"), 20) << watched.dump();
  EXPECT_EQ(answer_of(shell, "pause"), (json{{"id", "pause"}, {"ok", false}, {"error", "No active download was found."}}));
  EXPECT_EQ(answer_of(shell, "credentials"), (json{{"id", "credentials"}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(answer_of(shell, "visible"), (json{{"id", "visible"}, {"ok", true}, {"value", true}}));
  EXPECT_EQ(answer_of(shell, "progress"), (json{{"id", "progress"}, {"ok", true}, {"value", 20}}));
  EXPECT_EQ(answer_of(shell, "held"), nullptr);
  EXPECT_EQ(answer_of(shell, "settings"), nullptr);

  // The tray answers too: a closed window hides, and Open brings it back drawing.
  x.request_close(window);
  ASSERT_TRUE(wait_until([&] { return !x.geometry(window).viewable; }));
  shell.tray("show");
  ASSERT_TRUE(wait_until([&] { return x.geometry(window).viewable; }));
  EXPECT_GE(window_frames_over_30_page_frames(shell, window), 10u);
  EXPECT_EQ(answer_of(shell, "held"), nullptr);

  // Released, the held command answers first and the settings read after it.
  EXPECT_EQ(shell.bridge({{"kind", "invoke"}, {"cmd", "release_command_thread"}, {"args", json::object()}}),
            (json{{"ok", true}, {"value", nullptr}}));
  ASSERT_TRUE(wait_until([&] { return answer_of(shell, "settings") != nullptr; }));
  EXPECT_EQ(answer_of(shell, "held"), (json{{"id", "held"}, {"ok", true}, {"value", "released"}}));
  EXPECT_EQ(answer_of(shell, "settings").at("value").at("maxConcurrentDownloads"), 2);
  json order = shell.script(R"JS(
      return window.__answers.map((answer) => answer.id).filter((id) => id === 'held' || id === 'settings');)JS");
  EXPECT_EQ(order, (json{"held", "settings"}));

  // Quit while the next held command runs ends the process now, not when it would end.
  shell.script("window.__send(arguments[0]); return 0;", json::array({invoke("held-again", "hold_command_thread")}));
  ASSERT_TRUE(wait_until([&] {
    return shell.bridge({{"kind", "invoke"}, {"cmd", "command_thread_held"}, {"args", json::object()}}) ==
           json{{"ok", true}, {"value", true}};
  }));
  shell.tray("quit");
  ASSERT_TRUE(wait_until([&] { return shell.exit_code().has_value(); }, 20s)) << "Quit waited for the held command";
  EXPECT_EQ(shell.exit_code(), 0);
}

}  // namespace
