// What the GUI tests share: the real launcher started through WebKitWebDriver with its own
// environment, and waiting for a condition; the development service is the native tests' own.
//
//   DevService service({.folder = output / "devservice"});
//   LauncherSession launcher({.account_service = service.url(), .output_name = "sign-in"});
//   launcher.click("#login-form button[type=\"submit\"]");
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/dev_service.h"

namespace httplib {
class Client;
}

namespace ulvara::gui {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ulvara::testing::DevService;
using ulvara::testing::HttpAnswer;
using ulvara::testing::read_file;

std::string required_environment(const char* name);
int free_port();
// Everything a shell command printed on its standard output.
std::string run_and_read(const std::string& command);
// `text` quoted for /bin/sh.
std::string shell_quoted(const std::string& text);

// Polls until the condition holds or the limit passes; answers the last outcome.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s);

class LauncherSession;
// Polls the page's state (what `state_script` answers) until `holds` accepts it. Answers nothing
// when it did; otherwise the last state and script error, for the failure message.
std::optional<std::string> wait_for_page_state(LauncherSession& launcher, const std::string& state_script,
                                               const std::function<bool(const json&)>& holds,
                                               std::chrono::milliseconds limit);

// A script for the page: a small square in its top left corner changes colour at every
// animation frame, so that the window draws a frame each time (watch them with PaintWatch);
// window.__frames counts them.
extern const char* const kAnimatePage;

// A launcher run's environment for a home of its own: its data, configuration and credential
// store (libsecret's file backend) all below `home`, which is created.
std::vector<std::pair<std::string, std::string>> private_home_environment(const fs::path& home);

// The native folder or file picker titled `title`, answered from the keyboard as a person would:
// the chooser's home folder, its location field, the path, Enter. False when no such picker
// appeared within the limit, or when it did not close with that answer.
bool answer_native_picker(const std::string& title, const std::string& path, std::chrono::milliseconds limit = 60s);

// A left click at a point of the screen and a key press (by its X name, e.g. "End"), through
// the X server's test extension: what a person does, for a window that WebDriver does not drive.
void click_on_screen(int x, int y);
void press_key(const std::string& key_name);

struct LauncherOptions {
  std::string program = required_environment("ULVARA_LAUNCHER");
  // Sub-folder of the GUI output folder for this run's log, wrapper and screenshots.
  std::string output_name = "launcher";
  // ULVARA_ACCOUNT_SERVICE_URL of the launcher; empty keeps the inherited environment.
  std::string account_service;
  // Set for the launcher only (HOME, XDG folders, the credential store's backend).
  std::vector<std::pair<std::string, std::string>> environment;
};

// The launcher (or the shell harness) started by WebKitWebDriver with --automation and a tray
// control, and the WebDriver session that drives its window. Ends both at destruction.
class LauncherSession {
 public:
  explicit LauncherSession(LauncherOptions options = {});
  ~LauncherSession();
  LauncherSession(const LauncherSession&) = delete;
  LauncherSession& operator=(const LauncherSession&) = delete;

  json post(const std::string& path, const json& body);
  json get(const std::string& path);
  // A synchronous script body; answers its return value.
  json script(const std::string& body, const json& arguments = json::array());
  // An async script body that calls `done(value)` (the last argument); answers the value.
  json async_script(const std::string& body, const json& arguments = json::array());
  // One request through the page's side of the bridge; answers the response object.
  json bridge(const json& request);

  // The WebDriver element reference of the first match of a CSS selector; throws when none.
  std::string element(const std::string& selector);
  // A real pointer click in the middle of the element, as WebDriver performs it.
  void click(const std::string& selector);
  // Key presses typed into the element (WebDriver focuses it first).
  void type(const std::string& selector, const std::string& text);

  // The whole virtual screen as a person would see it (no window manager: the window sits on
  // a black root).
  fs::path screenshot(const std::string& name);

  bool running() const;
  // The launcher's own process (its WebKit processes are its children).
  int pid() const { return launcher_pid_; }
  std::optional<int> exit_code() const;
  // A variable of the launcher's own environment, such as the address of its desktop session's
  // bus (each run has one of its own), or nothing.
  std::optional<std::string> launcher_environment(const std::string& name) const;
  // Activates an item of the tray's menu ("show" or "quit"), as a click on it would: a line
  // written to the launcher's tray control (a FIFO; no signal, which WebKit's own use of
  // SIGUSR1 forbids).
  void tray(const std::string& item);
  // How long an (async) script may run before WebDriver gives up.
  void set_script_timeout(std::chrono::milliseconds limit);
  const fs::path& output() const { return output_; }
  std::string log() const { return read_file(output_ / "launcher.log"); }

 private:
  LauncherOptions options_;
  fs::path output_, wrapper_, pid_file_, exit_file_, tray_control_;
  int driver_port_;
  pid_t driver_pid_ = 0;
  int launcher_pid_ = 0;
  std::unique_ptr<httplib::Client> client_;
  std::string session_;
};

// One person's desktop: a fresh home (data, logs, web view storage) and the credential store
// kept in a file there (libsecret's file backend: no keyring daemon runs under Xvfb).
class DesktopUser {
 public:
  explicit DesktopUser(const fs::path& home);

  const std::vector<std::pair<std::string, std::string>>& environment() const { return environment_; }
  const fs::path& home() const { return home_; }
  // The store's folder becomes a plain file: nothing can be read from the store or written to it.
  void break_credential_store() const;
  fs::path program_logs() const { return home_ / ".local/share/com.ulvara.launcher/logs"; }
  // One native command run in this home by the program's own command tool (`ulvara_cmd`, its
  // path): its JSON answer; a failure throws with the command's text.
  json command(const std::string& ulvara_cmd, const std::string& name, const json& arguments = json::object()) const;
  // The session the native store holds: null when none is stored.
  json stored_session(const std::string& ulvara_cmd) const;
  // Puts a session ({accessToken, refreshToken}) into the store as a sign-in would.
  void store_session(const std::string& ulvara_cmd, const json& session) const;

 private:
  fs::path home_;
  std::vector<std::pair<std::string, std::string>> environment_;
};

struct Account {
  std::string email, password, username;
};

// Real pointer clicks and key presses into a field.
void type_into(LauncherSession& launcher, const std::string& field, const std::string& text);
// Types the account into the sign-in form and submits it; throws when the keys did not arrive.
void sign_in(LauncherSession& launcher, const Account& account);

}  // namespace ulvara::gui
