// The real launcher under Xvfb, driven through WebKitWebDriver: the page loads from app://,
// calls through the bridge are answered, a close request hides the window while the process
// keeps running, and the tray's Quit ends it with exit code 0. Run by scripts/test-gui.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/gui/gui_support.h"
#include "tests/gui/x_window.h"

namespace {

using namespace ulvara::gui;

TEST(LauncherGui, StartsServesThePageAnswersHidesOnCloseAndQuitsWithZero) {
  XWindowProbe x;
  ASSERT_TRUE(x.ok()) << "no X display";
  DevService service({.folder = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / "launcher-devservice"});
  // What an installation killed while extracting left: the launcher's start recovers it.
  unsigned long ended = std::stoul(run_and_read("sh -c 'echo $$'"));
  fs::path leftover = fs::path(required_environment("XDG_DATA_HOME")) / "com.ulvara.launcher" / "games" / "star-run" /
                      fmt::format(".1.0.installing-{}-1700000000000000000", ended);
  fs::create_directories(leftover);
  std::ofstream(leftover / "half.pak") << "half";
  LauncherSession launcher({.account_service = service.url(), .environment = {{"ULVARA_UPDATE_SERVICE_URL", "https://127.0.0.1:1"}}});

  // The page loads from our origin.
  ASSERT_TRUE(wait_until([&] { return launcher.script("return document.readyState;") == "complete"; }));
  EXPECT_EQ(launcher.script("return location.origin + location.pathname;"), "app://ulvara/index.html");

  // The window as configured: 1360 x 860, centred, titled.
  XWindowProbe::WindowId window = 0;
  ASSERT_TRUE(wait_until([&] { return (window = x.find("ULVARA Launcher")) != 0 && x.geometry(window).viewable; }));
  auto geometry = x.geometry(window), screen = x.screen();
  EXPECT_EQ(geometry.width, 1360);
  EXPECT_EQ(geometry.height, 860);
  EXPECT_EQ(geometry.x, (screen.width - 1360) / 2);
  EXPECT_EQ(geometry.y, (screen.height - 860) / 2);

  // Calls through the bridge, as the page makes them.
  struct Case {
    json request, answer;
  } cases[] = {
      {{{"kind", "invoke"}, {"cmd", "no_such_command"}, {"args", json::object()}},
       {{"ok", false}, {"error", "Command no_such_command not found"}}},
      {{{"kind", "invoke"}, {"cmd", "get_download_settings"}, {"args", json::object()}},
       {{"ok", true},
        {"value",
         {{"installDirectory", nullptr}, {"maxDownloadMbps", nullptr}, {"maxConcurrentDownloads", 2},
          {"preallocateSpace", true}, {"resourceSaverMode", false}, {"shutdownAfterDownloads", false},
          {"shutdownDelayMinutes", 5}}}}},
      {{{"kind", "invoke"}, {"cmd", "log_frontend_error"}, {"args", {{"message", "gui test marker"}}}},
       {{"ok", true}, {"value", nullptr}}},
      {{{"kind", "invoke"}, {"cmd", "schedule_pc_shutdown"}, {"args", json::object()}},
       {{"ok", false},
        {"error",
         "invalid args `delayMinutes` for command `schedule_pc_shutdown`: command schedule_pc_shutdown missing "
         "required key delayMinutes"}}},
      {{{"kind", "op"}, {"op", "window.is_visible"}, {"args", json::object()}}, {{"ok", true}, {"value", true}}},
      {{{"kind", "op"}, {"op", "notification.is_permission_granted"}, {"args", json::object()}},
       {{"ok", true}, {"value", true}}},
      {{{"kind", "op"}, {"op", "event.listen"}, {"args", {{"event", "game-download-progress"}}}},
       {{"ok", true}, {"value", nullptr}}},
      {{{"kind", "op"}, {"op", "window.set_title"}, {"args", {{"title", "x"}}}},
       {{"ok", false}, {"error", "The shell operation window.set_title is not allowed."}}},
      {{{"kind", "op"}, {"op", "dialog.save"}, {"args", json::object()}},
       {{"ok", false}, {"error", "The shell operation dialog.save is not allowed."}}},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher.bridge(c.request), c.answer) << c.request.dump();
  // The test build carries a key; its update service here is a closed port. The check at start
  // says so quietly in Settings and alarms no one: no failure there, no error in the log.
  EXPECT_TRUE(wait_until([&] {
    return launcher.script("return document.getElementById('update-status').textContent;") ==
           "Could not check for updates";
  })) << launcher.script("return document.getElementById('update-status').textContent;");
  json check = launcher.bridge({{"kind", "op"}, {"op", "updater.check"}, {"args", json::object()}});
  EXPECT_EQ(check.value("ok", true), false) << check.dump();
  EXPECT_TRUE(check.value("error", "").starts_with("Could not reach https://127.0.0.1:1/latest.json")) << check.dump();

  // The page keeps its preferences in local storage under our origin.
  EXPECT_EQ(launcher.script(R"JS(
      localStorage.setItem('ulvara-gui-test', 'kept'); return localStorage.getItem('ulvara-gui-test');)JS"),
            "kept");

  // The page's own notification object is granted without asking.
  EXPECT_EQ(launcher.script("return Notification.permission;"), "granted");
  // The policy refuses inline script the page did not ship.
  EXPECT_EQ(launcher.script(R"JS(
      try { return String(eval('1 + 1')); } catch (error) { return 'refused'; })JS"),
            "refused");

  // The page talks to the account service in use and to nothing else.
  EXPECT_EQ(launcher.script(R"JS(return document.querySelector('meta[name="ulvara-account-service"]').content;)JS"),
            service.url());
  std::string fetch_status = R"JS(
      const done = arguments[arguments.length - 1];
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      fetch(arguments[0]).then((r) => done({ status: r.status, violations }),
                               () => setTimeout(() => done({ status: 'failed', violations }), 100));)JS";
  EXPECT_EQ(launcher.async_script(fetch_status, {service.url() + "/api/auth/me"}),
            (json{{"status", 401}, {"violations", json::array()}}));
  for (const char* elsewhere : {"https://elsewhere.ulvara.example/", "http://127.0.0.1:9/"})
    EXPECT_EQ(launcher.async_script(fetch_status, {elsewhere}),
              (json{{"status", "failed"}, {"violations", {"connect-src"}}}))
        << elsewhere;

  // The view never leaves our origin.
  launcher.script("location.href = 'https://elsewhere.ulvara.example/'; return 0;");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(launcher.script("return location.origin;"), "app://ulvara");
  EXPECT_EQ(launcher.script("return window.open('https://elsewhere.ulvara.example/') === null;"), true);

  // The folder picker answers null when the user closes it without choosing.
  std::string pick = R"JS(
      const done = arguments[arguments.length - 1];
      const listener = (event) => {
        const answer = JSON.parse(event.detail);
        if (answer.id !== 'picker') return;
        window.removeEventListener('ulvara-bridge-response', listener);
        done(event.detail);
      };
      window.addEventListener('ulvara-bridge-response', listener);
      window.dispatchEvent(new CustomEvent('ulvara-bridge-request', { detail: JSON.stringify({ kind: 'op', id: 'picker',
        op: 'dialog.open', args: { directory: true, multiple: false, title: 'Choose game installation folder' } }) }));)JS";
  std::thread closer([&] {
    XWindowProbe::WindowId dialog = 0;
    XWindowProbe dialogs;
    if (wait_until([&] {
          return (dialog = dialogs.find("Choose game installation folder")) != 0 && dialogs.geometry(dialog).viewable;
        }, 10s))
      dialogs.request_close(dialog);
  });
  json picked = json::parse(launcher.async_script(pick).get<std::string>());
  closer.join();
  EXPECT_EQ(picked, (json{{"id", "picker"}, {"ok", true}, {"value", nullptr}}));

  // A screenshot of the running window that is not blank.
  fs::path shot = launcher.screenshot("launcher.png");
  std::string colours = run_and_read("/usr/bin/convert '" + shot.string() + "' -format %k info:");
  EXPECT_GT(std::atoi(colours.c_str()), 16) << "the screenshot looks blank: " << colours;

  // Closing hides the window into the tray; the process and the page stay.
  x.request_close(window);
  ASSERT_TRUE(wait_until([&] { return !x.geometry(window).viewable; }));
  EXPECT_TRUE(launcher.running());
  EXPECT_EQ(launcher.bridge({{"kind", "op"}, {"op", "window.is_visible"}, {"args", json::object()}}),
            (json{{"ok", true}, {"value", false}}));

  // The tray's "Open ULVARA Launcher" brings the same page back.
  launcher.tray("show");
  ASSERT_TRUE(wait_until([&] { return x.geometry(window).viewable; }));
  EXPECT_EQ(launcher.script("return location.pathname;"), "/index.html");

  // The tray's "Quit ULVARA Launcher" ends the program with 0.
  launcher.tray("quit");
  ASSERT_TRUE(wait_until([&] { return launcher.exit_code().has_value(); }));
  EXPECT_EQ(launcher.exit_code(), 0);
  std::string log = read_file(launcher.output() / "launcher.log");
  for (const char* line : {"ULVARA Launcher starting (version 0.1.26)", "First native call of the page answered",
                           "Frontend error: gui test marker"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " not in\n" << log;

  EXPECT_EQ(log.find("Updater failure"), std::string::npos) << log;
  EXPECT_NE(log.find("Could not check for updates: Could not reach https://127.0.0.1:1/latest.json"), std::string::npos)
      << log;

  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_NE(log.find("Interrupted operation: an unfinished installation's staging folder: deleted"), std::string::npos)
      << log;

  // The page's storage, the logs and everything else of ours are data, never configuration.
  fs::path data = fs::path(required_environment("XDG_DATA_HOME")) / "com.ulvara.launcher";
  EXPECT_TRUE(fs::is_directory(data / "webview"));
  EXPECT_TRUE(fs::is_directory(data / "logs"));
  EXPECT_FALSE(fs::exists(fs::path(required_environment("XDG_CONFIG_HOME")) / "com.ulvara.launcher"));
}

}  // namespace

namespace {

struct Ended {
  int exit_code;
  std::string output;
};

// Runs the launcher to its end with changes to its environment; answers its exit code and
// everything it printed.
Ended run_launcher_with(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::string command = "env";
  for (const auto& [name, value] : changes)
    command += value ? fmt::format(" {}='{}'", name, *value) : fmt::format(" -u {}", name);
  command += fmt::format(" '{}' 2>&1", required_environment("ULVARA_LAUNCHER"));
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
  int status = pipe ? pclose(pipe) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(LauncherExitCodes, FailuresBeforeAndWhileRunning) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    int exit_code;
    std::string message;
  } cases[] = {
      {"no display", {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}, 1,
       "[ERROR][ulvara_launcher] ULVARA Launcher runtime failed: Cannot open a display: no graphical session is "
       "available."},
      {"bad account service address", {{"ULVARA_ACCOUNT_SERVICE_URL", "http://elsewhere.ulvara.example"}}, 101,
       "Building the application context failed: The account service address is not a service origin: "
       "http://elsewhere.ulvara.example"},
  };
  for (const auto& c : cases) {
    Ended ended = run_launcher_with(c.environment);
    EXPECT_EQ(ended.exit_code, c.exit_code) << c.name << "\n" << ended.output;
    EXPECT_NE(ended.output.find(c.message), std::string::npos) << c.name << "\n" << ended.output;
  }
}

}  // namespace

namespace {

// The shell with a test command handler: answers and events from worker threads reach the
// page (only the events it listens to, in order), and a call dropped unanswered is rejected.
TEST(ShellBridgeThreads, WorkerThreadAnswersAndEventsReachThePage) {
  LauncherSession shell({.program = ULVARA_SHELL_HARNESS, .output_name = "harness"});
  ASSERT_TRUE(wait_until([&] { return shell.script("return document.readyState;") == "complete"; }));
  ASSERT_EQ(shell.bridge({{"kind", "op"}, {"op", "event.listen"}, {"args", {{"event", "game-download-progress"}}}}),
            (json{{"ok", true}, {"value", nullptr}}));

  std::string collect = R"JS(
      const done = arguments[arguments.length - 1];
      const events = [];
      const onEvent = (event) => events.push(JSON.parse(event.detail));
      window.addEventListener('ulvara-bridge-event', onEvent);
      const onAnswer = (event) => {
        const answer = JSON.parse(event.detail);
        if (answer.id !== 'progress') return;
        window.removeEventListener('ulvara-bridge-response', onAnswer);
        // Events posted before the answer arrive before it.
        setTimeout(() => { window.removeEventListener('ulvara-bridge-event', onEvent); done({ answer, events }); }, 200);
      };
      window.addEventListener('ulvara-bridge-response', onAnswer);
      window.dispatchEvent(new CustomEvent('ulvara-bridge-request', { detail: JSON.stringify(
        { kind: 'invoke', id: 'progress', cmd: 'emit_progress', args: { count: 200 } }) }));)JS";
  json result = shell.async_script(collect);
  EXPECT_EQ(result.at("answer"), (json{{"id", "progress"}, {"ok", true}, {"value", 200}}));
  const json& events = result.at("events");
  ASSERT_EQ(events.size(), 200u);
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].at("event"), "game-download-progress");
    EXPECT_EQ(events[i].at("payload").at("downloaded"), i + 1);
  }

  EXPECT_EQ(shell.bridge({{"kind", "invoke"}, {"cmd", "drop_answer"}, {"args", json::object()}}),
            (json{{"ok", false}, {"error", "The call ended without an answer."}}));
}

}  // namespace

namespace {

// Large bridge calls (1 to 10 MB, built by the page) sent one after another: the window keeps
// answering, and the tray's Quit still ends it. WebKit pauses the launcher's threads with a
// signal for its garbage collector; a handler of ours on that signal froze the window here.
TEST(LauncherGui, LargeBridgeCallsKeepTheWindowAnswering) {
  DevService service({.folder = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / "stress-devservice"});
  LauncherSession launcher({.output_name = "large-bridge-calls", .account_service = service.url()});
  ASSERT_TRUE(wait_until([&] { return launcher.script("return document.readyState;") == "complete"; }));
  launcher.set_script_timeout(240s);

  std::string send_rounds = R"JS(
      const done = arguments[arguments.length - 1];
      const rounds = arguments[0];
      const started = performance.now();
      let round = 0;
      const next = () => {
        if (round === rounds) return done({ ok: true, rounds: round, ms: Math.round(performance.now() - started) });
        const size = (1 + (round * 7) % 10) * 1024 * 1024;
        const id = 70000 + round;
        const request = JSON.stringify({ kind: 'invoke', id, cmd: 'no_such_command',
                                         args: { blob: String(round % 10).repeat(size) } });
        const stalled = setTimeout(() => done({ ok: false, stalledAt: round, size }), 30000);
        const listener = (event) => {
          const answer = JSON.parse(event.detail);
          if (answer.id !== id) return;
          clearTimeout(stalled);
          window.removeEventListener('ulvara-bridge-response', listener);
          if (answer.error !== 'Command no_such_command not found') return done({ ok: false, round, answer });
          round += 1;
          setTimeout(next, 0);
        };
        window.addEventListener('ulvara-bridge-response', listener);
        window.dispatchEvent(new CustomEvent('ulvara-bridge-request', { detail: request }));
      };
      next();)JS";
  json outcome = launcher.async_script(send_rounds, {40});
  EXPECT_EQ(outcome.value("ok", false), true) << outcome.dump();
  EXPECT_EQ(outcome.value("rounds", 0), 40) << outcome.dump();

  // Still answering afterwards, through the bridge and through the tray's Quit.
  EXPECT_EQ(launcher.bridge({{"kind", "op"}, {"op", "window.is_visible"}, {"args", json::object()}}),
            (json{{"ok", true}, {"value", true}}));
  launcher.tray("quit");
  ASSERT_TRUE(wait_until([&] { return launcher.exit_code().has_value(); }));
  EXPECT_EQ(launcher.exit_code(), 0);
}

}  // namespace
