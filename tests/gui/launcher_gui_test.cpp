// The real launcher under Xvfb, driven through WebKitWebDriver: the page loads from app://,
// calls through the bridge are answered, a close request hides the window while the process
// keeps running, and the tray's Quit ends it with exit code 0. Run by scripts/test-gui.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>


// Xlib last: its macros (Bool, Status, None) clash with names above.
#include <X11/Xlib.h>

extern char** environ;

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string required_environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set; run through scripts/test-gui");
  return value;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

// The launcher's top-level X window, found by its title.
class XWindowProbe {
 public:
  XWindowProbe() : display_(XOpenDisplay(nullptr)) {}
  ~XWindowProbe() {
    if (display_) XCloseDisplay(display_);
  }

  Window find(const std::string& title) {
    Window root = DefaultRootWindow(display_), parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) && name) {
        if (title == name) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  struct Geometry {
    int x, y, width, height;
    bool viewable;
  };
  Geometry geometry(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    return {attributes.x, attributes.y, attributes.width, attributes.height, attributes.map_state == IsViewable};
  }
  Geometry screen() {
    return {0, 0, DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_)), true};
  }

  // What a window manager sends for the title bar's close button or Alt+F4.
  void request_close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

  bool ok() const { return display_ != nullptr; }

 private:
  Display* display_;
};

class LauncherSession {
 public:
  explicit LauncherSession(std::string program = required_environment("ULVARA_LAUNCHER"),
                           std::string output_name = "launcher")
      : launcher_(std::move(program)),
        output_(fs::path(required_environment("ULVARA_GUI_OUTPUT")) / output_name),
        driver_port_(free_port()) {
    fs::create_directories(output_);
    pid_file_ = output_ / "launcher.pid";
    exit_file_ = output_ / "launcher.exit";
    fs::remove(pid_file_);
    fs::remove(exit_file_);
    // WebKitWebDriver starts the "browser" itself; this wrapper lets the test see the
    // launcher's process id and exit code.
    wrapper_ = output_ / "launcher-wrapper.sh";
    std::ofstream(wrapper_) << "#!/bin/sh\n\"" << launcher_ << "\" \"$@\" >>'" << (output_ / "launcher.log").string()
                            << "' 2>&1 &\nchild=$!\necho $child > '" << pid_file_.string() << "'\nwait $child\necho $? > '"
                            << exit_file_.string() << "'\n";
    fs::permissions(wrapper_, fs::perms::owner_all);

    start_account_service();
    std::string port_argument = fmt::format("--port={}", driver_port_);
    char* arguments[] = {const_cast<char*>("WebKitWebDriver"), port_argument.data(), nullptr};
    if (posix_spawn(&driver_pid_, "/usr/bin/WebKitWebDriver", nullptr, nullptr, arguments, environ) != 0)
      throw std::runtime_error("cannot start /usr/bin/WebKitWebDriver");
    client_ = std::make_unique<httplib::Client>("127.0.0.1", driver_port_);
    client_->set_read_timeout(60, 0);
    if (!wait_until([&] { return static_cast<bool>(client_->Get("/status")); }))
      throw std::runtime_error("WebKitWebDriver did not answer");

    json capabilities{{"capabilities",
                       {{"alwaysMatch",
                         {{"webkitgtk:browserOptions", {{"binary", wrapper_.string()}, {"args", {"--automation"}}}}}}}}};
    json session = post("/session", capabilities);
    session_ = session.at("value").at("sessionId").get<std::string>();
    if (!wait_until([&] { return fs::exists(pid_file_) && !read_text(pid_file_).empty(); }))
      throw std::runtime_error("the launcher did not start");
    launcher_pid_ = std::stoi(read_text(pid_file_));
  }

  ~LauncherSession() {
    if (launcher_pid_ > 0 && !exit_code()) kill(launcher_pid_, SIGKILL);
    kill(driver_pid_, SIGTERM);
    waitpid(driver_pid_, nullptr, 0);
    if (service_pid_ > 0) {
      kill(service_pid_, SIGTERM);
      waitpid(service_pid_, nullptr, 0);
    }
  }

  // The development service on a free port; the launcher (started by the driver, which
  // inherits this environment) is pointed at it.
  void start_account_service() {
    fs::path log = output_ / "devservice.log";
    std::string server = required_environment("ULVARA_SOURCE_DIR") + "/devservice/server.js";
    std::string data = (output_ / "devservice-data").string();
    char* arguments[] = {const_cast<char*>("node"), server.data(), const_cast<char*>("--port"), const_cast<char*>("0"),
                         const_cast<char*>("--data"), data.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    int started = posix_spawnp(&service_pid_, "node", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) throw std::runtime_error("cannot start the development service");
    std::string first_line;
    if (!wait_until([&] {
          std::istringstream text(read_text(log));
          return std::getline(text, first_line) && first_line.starts_with("listening ");
        }))
      throw std::runtime_error("the development service did not start: " + read_text(log));
    account_service_ = first_line.substr(std::string("listening ").size());
    setenv("ULVARA_ACCOUNT_SERVICE_URL", account_service_.c_str(), 1);
  }

  const std::string& account_service() const { return account_service_; }

  // Runs an async script body that calls `done(value)`; answers the value.
  json async_script(const std::string& body, const json& arguments = json::array()) {
    return post(fmt::format("/session/{}/execute/async", session_), {{"script", body}, {"args", arguments}}).at("value");
  }

  json post(const std::string& path, const json& body) {
    auto answer = client_->Post(path, body.dump(), "application/json");
    if (!answer) throw std::runtime_error("WebDriver did not answer " + path);
    json parsed = json::parse(answer->body);
    if (answer->status != 200) throw std::runtime_error(path + ": " + answer->body);
    return parsed;
  }

  json get(const std::string& path) {
    auto answer = client_->Get(path);
    if (!answer || answer->status != 200) throw std::runtime_error("WebDriver GET " + path + " failed");
    return json::parse(answer->body).at("value");
  }

  json script(const std::string& body) {
    return post(fmt::format("/session/{}/execute/sync", session_), {{"script", body}, {"args", json::array()}}).at("value");
  }

  // One request through the page's side of the bridge; answers the response object.
  json bridge(const json& request) {
    static int next_id = 1000;
    json with_id = request;
    with_id["id"] = ++next_id;
    std::string script = R"JS(
      const done = arguments[arguments.length - 1];
      const request = JSON.parse(arguments[0]);
      const listener = (event) => {
        const answer = JSON.parse(event.detail);
        if (answer.id !== request.id) return;
        window.removeEventListener('ulvara-bridge-response', listener);
        done(JSON.stringify(answer));
      };
      window.addEventListener('ulvara-bridge-response', listener);
      window.dispatchEvent(new CustomEvent('ulvara-bridge-request', { detail: JSON.stringify(request) }));)JS";
    json answer = post(fmt::format("/session/{}/execute/async", session_), {{"script", script}, {"args", {with_id.dump()}}});
    json parsed = json::parse(answer.at("value").get<std::string>());
    parsed.erase("id");
    return parsed;
  }

  // The whole virtual screen, as a person would see it (there is no window manager: the
  // window sits on a black root).
  fs::path screenshot(const std::string& name) {
    fs::path file = output_ / name;
    std::string command = "xwd -root -silent | /usr/bin/convert xwd:- '" + file.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("screenshot failed: " + command);
    return file;
  }

  bool running() const { return kill(launcher_pid_, 0) == 0 && !exit_code(); }
  std::optional<int> exit_code() const {
    if (!fs::exists(exit_file_)) return std::nullopt;
    std::string text = read_text(exit_file_);
    if (text.empty()) return std::nullopt;
    return std::stoi(text);
  }
  void signal(int number) { kill(launcher_pid_, number); }
  const fs::path& output() const { return output_; }

 private:
  std::string launcher_;
  fs::path output_, wrapper_, pid_file_, exit_file_;
  int driver_port_;
  pid_t driver_pid_ = 0;
  pid_t service_pid_ = 0;
  std::string account_service_;
  int launcher_pid_ = 0;
  std::unique_ptr<httplib::Client> client_;
  std::string session_;
};

std::string run_and_read(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
  if (pipe) pclose(pipe);
  return output;
}

TEST(LauncherGui, StartsServesThePageAnswersHidesOnCloseAndQuitsWithZero) {
  XWindowProbe x;
  ASSERT_TRUE(x.ok()) << "no X display";
  LauncherSession launcher;

  // The page loads from our origin.
  ASSERT_TRUE(wait_until([&] { return launcher.script("return document.readyState;") == "complete"; }));
  EXPECT_EQ(launcher.script("return location.origin + location.pathname;"), "app://ulvara/index.html");

  // The window as configured: 1360 x 860, centred, titled.
  Window window = 0;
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
      {{{"kind", "op"}, {"op", "updater.check"}, {"args", json::object()}},
       {{"ok", false}, {"error", "The updater is not configured: this build has no update public key."}}},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher.bridge(c.request), c.answer) << c.request.dump();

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
            launcher.account_service());
  std::string fetch_status = R"JS(
      const done = arguments[arguments.length - 1];
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      fetch(arguments[0]).then((r) => done({ status: r.status, violations }),
                               () => setTimeout(() => done({ status: 'failed', violations }), 100));)JS";
  EXPECT_EQ(launcher.async_script(fetch_status, {launcher.account_service() + "/api/auth/me"}),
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
        if (answer.id !== 77) return;
        window.removeEventListener('ulvara-bridge-response', listener);
        done(event.detail);
      };
      window.addEventListener('ulvara-bridge-response', listener);
      window.dispatchEvent(new CustomEvent('ulvara-bridge-request', { detail: JSON.stringify({ kind: 'op', id: 77,
        op: 'dialog.open', args: { directory: true, multiple: false, title: 'Choose game installation folder' } }) }));)JS";
  std::thread closer([&] {
    Window dialog = 0;
    XWindowProbe dialogs;
    if (wait_until([&] { return (dialog = dialogs.find("Choose game installation folder")) != 0; }, 10s)) {
      std::this_thread::sleep_for(300ms);
      dialogs.request_close(dialog);
    }
  });
  json picked = json::parse(launcher.async_script(pick).get<std::string>());
  closer.join();
  EXPECT_EQ(picked, (json{{"id", 77}, {"ok", true}, {"value", nullptr}}));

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
  launcher.signal(SIGUSR2);
  ASSERT_TRUE(wait_until([&] { return x.geometry(window).viewable; }));
  EXPECT_EQ(launcher.script("return location.pathname;"), "/index.html");

  // The tray's "Quit ULVARA Launcher" ends the program with 0.
  launcher.signal(SIGUSR1);
  ASSERT_TRUE(wait_until([&] { return launcher.exit_code().has_value(); }));
  EXPECT_EQ(launcher.exit_code(), 0);
  std::string log = read_text(launcher.output() / "launcher.log");
  for (const char* line : {"ULVARA Launcher starting (version 0.1.26)", "First native call of the page answered",
                           "Frontend error: gui test marker"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " not in\n" << log;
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
  LauncherSession shell(ULVARA_SHELL_HARNESS, "harness");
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
        if (answer.id !== 501) return;
        window.removeEventListener('ulvara-bridge-response', onAnswer);
        // Events posted before the answer arrive before it.
        setTimeout(() => { window.removeEventListener('ulvara-bridge-event', onEvent); done({ answer, events }); }, 200);
      };
      window.addEventListener('ulvara-bridge-response', onAnswer);
      window.dispatchEvent(new CustomEvent('ulvara-bridge-request', { detail: JSON.stringify(
        { kind: 'invoke', id: 501, cmd: 'emit_progress', args: { count: 200 } }) }));)JS";
  json result = shell.async_script(collect);
  EXPECT_EQ(result.at("answer"), (json{{"id", 501}, {"ok", true}, {"value", 200}}));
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
