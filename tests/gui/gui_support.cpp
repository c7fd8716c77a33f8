/*
 * Drives the real launcher as a child of WebKitWebDriver and prepares throwaway homes for it, so
 * that tests can click, type, run page scripts and read native state. A LauncherSession writes a
 * wrapper script, spawns the driver, opens a session whose browser is that wrapper, and learns the
 * launcher's process id and exit code from files the wrapper leaves in the output folder. Page
 * actions become HTTP requests that end in post() or get(), which throw on failure. DesktopUser
 * works beside the window: it runs the command tool in the same kind of home and parses its JSON.
 * Startup, tray access and page state are all awaited by polling through wait_until.
 */
#include "tests/gui/gui_support.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

extern char** environ;

namespace ulvara::gui {

std::string required_environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) throw std::runtime_error(std::string(name) + " is not set; run through scripts/test-gui");
  return value;
}

int free_port() {
  // The port field stays zero, which makes bind() pick a free loopback port; getsockname() then
  // reads back which one it was.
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

std::string run_and_read(const std::string& command) {
  std::string output;
  // A command that cannot be started gives an empty string, and the exit status is dropped, so
  // callers must judge success by the text.
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
  if (pipe) pclose(pipe);
  return output;
}

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  // Single quotes cannot be escaped inside single quotes, so each one closes the string, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'. Empty text becomes '', which still
  // counts as one argument.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // One more check after the deadline catches a change during the last sleep, and makes a zero
  // limit still test the condition once. A slow condition is not interrupted, so the total wait
  // can exceed the limit.
  return condition();
}

// The script returns 0 at once while the requestAnimationFrame loop keeps running in the page. Odd
// frames get the first colour and even frames the second, so consecutive frames always differ.
const char* const kAnimatePage = R"JS(
  const square = document.createElement('div');
  for (const [key, value] of Object.entries({ position: 'fixed', left: '0', top: '0', width: '24px', height: '24px',
                                               zIndex: '2147483647' }))
    square.style[key] = value;
  document.body.append(square);
  window.__frames = 0;
  const paint = () => {
    window.__frames += 1;
    square.style.background = window.__frames % 2 ? '#e4572e' : '#17bebb';
    requestAnimationFrame(paint);
  };
  requestAnimationFrame(paint);
  return 0;)JS";

std::vector<std::pair<std::string, std::string>> private_home_environment(const fs::path& home) {
  // Creates the home as well as the keyring's folder, and keeps whatever is already there; the
  // keyring file itself is not created here.
  fs::create_directories(home / "keyrings");
  return {{"HOME", home.string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"SECRET_BACKEND", "file"},
          {"SECRET_FILE_TEST_PATH", (home / "keyrings/test.keyring").string()},
          {"SECRET_FILE_TEST_PASSWORD", "test keyring password"}};
}

// ---- the launcher through WebKitWebDriver

LauncherSession::LauncherSession(LauncherOptions options)
    : options_(std::move(options)),
      output_(fs::path(required_environment("ULVARA_GUI_OUTPUT")) / options_.output_name),
      driver_port_(free_port()) {
  fs::create_directories(output_);
  pid_file_ = output_ / "launcher.pid";
  exit_file_ = output_ / "launcher.exit";
  // Files left by an earlier run under the same output name would pass for this run's: the wait
  // below would accept an old process id, and exit_code() would report a launcher that has just
  // started as ended.
  fs::remove(pid_file_);
  fs::remove(exit_file_);
  tray_control_ = output_ / "tray-control";
  fs::remove(tray_control_);
  // mkfifo() fails on an existing path, hence the removal just before. The FIFO must exist before
  // the driver starts the launcher, which gets its path as an argument.
  if (mkfifo(tray_control_.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + tray_control_.string());
  // WebKitWebDriver starts the "browser" itself; this wrapper gives the launcher its own
  // environment and lets the test see its process id and exit code.
  wrapper_ = output_ / "launcher-wrapper.sh";
  {
    // The inner sh receives the pid file as $0 and the program with the driver's arguments as
    // "$@". It writes its own id and then execs the program, which keeps that id, so the file
    // names the launcher and not a shell. The enclosing block closes the stream, so the script is
    // complete before anything can execute it.
    std::ofstream wrapper(wrapper_);
    wrapper << "#!/bin/sh\n";
    if (!options_.account_service.empty())
      wrapper << "export ULVARA_ACCOUNT_SERVICE_URL=" << shell_quoted(options_.account_service) << "\n";
    // Values are quoted but names are written as they are, so a name must be a valid shell
    // identifier. These exports come after the account service's, so an entry of the same name
    // wins.
    for (const auto& [name, value] : options_.environment)
      wrapper << "export " << name << "=" << shell_quoted(value) << "\n";
    // Each run is a desktop session of its own: the launcher is one application per session bus,
    // and runs of other tests must not find it there. The bus ends with the launcher.
    wrapper << "dbus-run-session -- sh -c 'echo $$ > \"$0\"; exec \"$@\"' " << shell_quoted(pid_file_.string())
            << " " << shell_quoted(options_.program) << " \"$@\" >>" << shell_quoted((output_ / "launcher.log").string())
            << " 2>&1 &\nwait $!\necho $? > " << shell_quoted(exit_file_.string()) << "\n";
  }
  fs::permissions(wrapper_, fs::perms::owner_all);

  std::string port_argument = fmt::format("--port={}", driver_port_);
  char* arguments[] = {const_cast<char*>("WebKitWebDriver"), port_argument.data(), nullptr};
  // posix_spawn() returns an error number rather than setting -1, so anything but zero is a
  // failure.
  if (posix_spawn(&driver_pid_, "/usr/bin/WebKitWebDriver", nullptr, nullptr, arguments, environ) != 0)
    throw std::runtime_error("cannot start /usr/bin/WebKitWebDriver");
  client_ = std::make_unique<httplib::Client>("127.0.0.1", driver_port_);
  // The driver holds its answer back until a session is up or a script has finished, so reads need
  // a long limit. A script timeout above 120 seconds would run into this one first.
  client_->set_read_timeout(120, 0);
  // Any HTTP answer counts, whatever its status: this waits for the driver to listen.
  if (!wait_until([&] { return static_cast<bool>(client_->Get("/status")); }, 60s))
    throw std::runtime_error("WebKitWebDriver did not answer");

  json capabilities{
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", wrapper_.string()}, {"args", {"--automation", "--tray-control=" + tray_control_.string()}}}}}}}}};
  json session = post("/session", capabilities);
  session_ = session.at("value").at("sessionId").get<std::string>();
  // The shell's redirection creates the file before echo fills it, so existence alone could hand
  // an empty text to stoi().
  if (!wait_until([&] { return fs::exists(pid_file_) && !read_file(pid_file_).empty(); }, 60s))
    throw std::runtime_error("the launcher did not start; its log:\n" + log());
  launcher_pid_ = std::stoi(read_file(pid_file_));
}

LauncherSession::~LauncherSession() {
  // The check for a positive id matters because kill() with 0 would signal the test's whole
  // process group. An exit code means the process is gone and its id may belong to another.
  if (launcher_pid_ > 0 && !exit_code()) kill(launcher_pid_, SIGKILL);
  kill(driver_pid_, SIGTERM);
  // Reaps the driver, which is a direct child, so that no zombie stays behind for the rest of the
  // test run.
  waitpid(driver_pid_, nullptr, 0);
}

// Answers the whole WebDriver envelope, unlike get(), which unwraps "value"; callers here take
// "value" themselves.
json LauncherSession::post(const std::string& path, const json& body) {
  auto answer = client_->Post(path, body.dump(), "application/json");
  if (!answer) throw std::runtime_error("WebDriver did not answer " + path);
  if (answer->status != 200) throw std::runtime_error(fmt::format("WebDriver {}: {}", path, answer->body));
  return json::parse(answer->body);
}

json LauncherSession::get(const std::string& path) {
  auto answer = client_->Get(path);
  if (!answer || answer->status != 200)
    throw std::runtime_error(fmt::format("WebDriver GET {} failed: {}", path, answer ? answer->body : "no answer"));
  return json::parse(answer->body).at("value");
}

json LauncherSession::script(const std::string& body, const json& arguments) {
  return post(fmt::format("/session/{}/execute/sync", session_), {{"script", body}, {"args", arguments}}).at("value");
}

json LauncherSession::async_script(const std::string& body, const json& arguments) {
  // WebDriver appends its callback after the given arguments, and the request stays open until the
  // script calls it or the script timeout passes, which makes post() throw.
  return post(fmt::format("/session/{}/execute/async", session_), {{"script", body}, {"args", arguments}}).at("value");
}

json LauncherSession::bridge(const json& request) {
  // A text id: the page's own bridge client numbers its calls.
  static int next_id = 0;
  json with_id = request;
  // Replaces any id the caller set. The counter is shared by all sessions of the process: test-1,
  // test-2 and so on.
  with_id["id"] = "test-" + std::to_string(++next_id);
  // The listener is registered before the request is dispatched, so an answer given during the
  // dispatch is not missed. Answers with other ids are left to the page's own client, and the
  // listener removes itself after its match.
  std::string body = R"JS(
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
  json parsed = json::parse(async_script(body, {with_id.dump()}).get<std::string>());
  // The id was added here, so it is taken out again and callers can compare the response as a
  // whole.
  parsed.erase("id");
  return parsed;
}

std::string LauncherSession::element(const std::string& selector) {
  json found = post(fmt::format("/session/{}/element", session_), {{"using", "css selector"}, {"value", selector}});
  // The W3C element reference key.
  return found.at("value").at("element-6066-11e4-a52e-4f735466cecf").get<std::string>();
}

void LauncherSession::click(const std::string& selector) {
  // The selector is resolved anew on each call, so a page that has redrawn the element does not
  // leave a stale reference.
  post(fmt::format("/session/{}/element/{}/click", session_, element(selector)), json::object());
}

void LauncherSession::type(const std::string& selector, const std::string& text) {
  post(fmt::format("/session/{}/element/{}/value", session_, element(selector)), {{"text", text}});
}

fs::path LauncherSession::screenshot(const std::string& name) {
  fs::path file = output_ / name;
  // The shell reports the status of the pipeline's last command, so the check below sees convert's
  // result. The extension in `name` selects the image format.
  std::string command = "xwd -root -silent | /usr/bin/convert xwd:- " + shell_quoted(file.string());
  if (std::system(command.c_str()) != 0) throw std::runtime_error("screenshot failed: " + command);
  return file;
}

// Signal 0 delivers nothing and just tests that the process exists. An ended process that is not
// yet reaped still passes that test, so the exit file is consulted too.
bool LauncherSession::running() const { return kill(launcher_pid_, 0) == 0 && !exit_code(); }

std::optional<int> LauncherSession::exit_code() const {
  if (!fs::exists(exit_file_)) return std::nullopt;
  std::string text = read_file(exit_file_);
  // The wrapper's redirection creates the file a moment before the code is in it; an empty file
  // therefore still means "not known yet".
  if (text.empty()) return std::nullopt;
  return std::stoi(text);
}

std::optional<std::string> LauncherSession::launcher_environment(const std::string& name) const {
  // The kernel shows the variables as they were when the program was executed, each ended by a
  // zero byte. For A=1 and BC=2 the entries start at 0 and 4, and the loop ends at 9, the size.
  std::string entries = read_file(fmt::format("/proc/{}/environ", launcher_pid_));
  for (size_t at = 0; at < entries.size();) {
    size_t end = entries.find('\0', at);
    if (end == std::string::npos) end = entries.size();
    std::string_view entry(entries.data() + at, end - at);
    // Including the equals sign keeps HOME from matching an entry such as HOMEPAGE=x.
    if (entry.starts_with(name + "=")) return std::string(entry.substr(name.size() + 1));
    at = end + 1;
  }
  return std::nullopt;
}

void LauncherSession::tray(const std::string& item) {
  // The launcher holds the FIFO open from its start; until then opening it for writing fails.
  int fd = -1;
  // O_NONBLOCK makes the open fail at once while there is no reader; a blocking open would hang
  // and the 20 second limit would never apply.
  wait_until([&] { return (fd = open(tray_control_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 20s);
  if (fd < 0) throw std::runtime_error("the launcher's tray control is not open: " + tray_control_.string());
  std::string line = item + "\n";
  ssize_t written = write(fd, line.data(), line.size());
  close(fd);
  if (written != static_cast<ssize_t>(line.size())) throw std::runtime_error("could not write to the tray control");
}

void LauncherSession::set_script_timeout(std::chrono::milliseconds limit) {
  post(fmt::format("/session/{}/timeouts", session_), {{"script", limit.count()}});
}

// ---- a person's desktop

DesktopUser::DesktopUser(const fs::path& home) : home_(home) {
  // Deletes everything at the given path, so it must be a folder the test can afford to lose.
  fs::remove_all(home_);
  fs::create_directories(home_ / ".local/share/keyrings");
  environment_ = {
      {"HOME", home_.string()},
      {"XDG_CONFIG_HOME", (home_ / ".config").string()},
      {"XDG_DATA_HOME", (home_ / ".local/share").string()},
      {"XDG_CACHE_HOME", (home_ / ".cache").string()},
      {"SECRET_BACKEND", "file"},
      {"SECRET_FILE_TEST_PATH", (home_ / ".local/share/keyrings/ulvara-gui-test.keyring").string()},
      {"SECRET_FILE_TEST_PASSWORD", "gui test keyring password"},
  };
}

void DesktopUser::break_credential_store() const {
  // The folder has to go before a file can take its name. The keyring path in the environment then
  // runs through a plain file, and opening it fails until a new DesktopUser rebuilds the home.
  fs::remove_all(home_ / ".local/share/keyrings");
  std::ofstream(home_ / ".local/share/keyrings") << "not a folder\n";
}

json DesktopUser::command(const std::string& ulvara_cmd, const std::string& name, const json& arguments) const {
  std::string command = "env";
  for (const auto& [variable, value] : environment_) command += " " + variable + "=" + shell_quoted(value);
  // Standard error goes to a file of its own, so warnings cannot spoil the JSON on standard
  // output; each run overwrites it.
  fs::path errors = home_ / "ulvara-cmd.err";
  command += fmt::format(" {} {} {} 2>{}", shell_quoted(ulvara_cmd), shell_quoted(name), shell_quoted(arguments.dump()),
                         shell_quoted(errors.string()));
  std::string output = run_and_read(command);
  // With exceptions off, bad or empty output gives a discarded value, which lets the error below
  // carry the tool's own text. Output that parses is returned even if it describes an error.
  json parsed = json::parse(output, nullptr, false);
  if (parsed.is_discarded())
    throw std::runtime_error(fmt::format("{} through ulvara-cmd failed: {}{}", name, output, read_file(errors)));
  return parsed;
}

json DesktopUser::stored_session(const std::string& ulvara_cmd) const {
  return command(ulvara_cmd, "get_session_credentials", json::object());
}

void DesktopUser::store_session(const std::string& ulvara_cmd, const json& session) const {
  command(ulvara_cmd, "set_session_credentials",
          {{"accessToken", session.at("accessToken")}, {"refreshToken", session.at("refreshToken")}});
}

void type_into(LauncherSession& launcher, const std::string& field, const std::string& text) {
  launcher.click(field);
  launcher.type(field, text);
}

void sign_in(LauncherSession& launcher, const Account& account) {
  type_into(launcher, R"(#login-form [name="email"])", account.email);
  type_into(launcher, R"(#login-form [name="password"])", account.password);
  // Reads back the password's length rather than its text, which keeps it out of the error
  // message. An eight-letter password must give [email, 8]; size() counts bytes and the page
  // counts UTF-16 units, so the two agree for ASCII.
  json typed = launcher.script(R"JS(
      const form = document.getElementById('login-form');
      return [form.elements.email.value, form.elements.password.value.length];)JS");
  if (typed != json{account.email, account.password.size()})
    throw std::runtime_error("the typed keys did not reach the sign-in form: " + typed.dump());
  launcher.click(R"(#login-form button[type="submit"])");
}

std::optional<std::string> wait_for_page_state(LauncherSession& launcher, const std::string& state_script,
                                               const std::function<bool(const json&)>& holds,
                                               std::chrono::milliseconds limit) {
  json state;
  std::string error;
  bool reached = wait_until(
      [&] {
        // A script can fail while the page is still loading, so an exception, also one thrown by
        // `holds`, means "not yet" and polling goes on.
        try {
          state = launcher.script(state_script);
          // Cleared after each script that succeeds, so the final message does not carry an error
          // the page has recovered from; `state` keeps the last answer even if later scripts fail.
          error.clear();
          return holds(state);
        } catch (const std::exception& failure) {
          error = failure.what();
          return false;
        }
      },
      limit);
  if (reached) return std::nullopt;
  return state.dump(2) + (error.empty() ? "" : "\nlast script error: " + error);
}

}  // namespace ulvara::gui
