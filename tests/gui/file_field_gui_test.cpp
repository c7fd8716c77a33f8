// The page's file fields open a chooser in a launcher that no WebDriver drives (WebDriver answers
// file fields itself), on a desktop that asks GTK for portals but has none: the publisher's
// "Choose .ZIP file" is clicked with the mouse, as a person would, its file type list read as
// assistive technology reads it, and the chooser answered from the keyboard. Run by
// scripts/test-gui.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "tests/gui/accessible.h"
#include "tests/gui/gui_support.h"
#include "tests/gui/x_window.h"

namespace ulvara::gui {
namespace {

constexpr auto kPageLimit = 90s;

struct Point {
  int x, y;
};

// The centre of an element's box in the page (a script answering a DOMRect).
Point centre(const json& rect) {
  return {static_cast<int>(rect.at("x").get<double>() + rect.at("width").get<double>() / 2),
          static_cast<int>(rect.at("y").get<double>() + rect.at("height").get<double>() / 2)};
}

TEST(FileFieldGui, ChooseZipOpensAChooserWithoutWebDriverOrAPortal) {
  fs::path output = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / "FileFieldGui";
  DevService service({.folder = output / "devservice"});
  HttpAnswer login = service.request("POST", "/api/auth/login",
                                     {{"email", "publisher@ulvara.test"}, {"password", "publisher-password-1"}});
  ASSERT_EQ(login.status, 200) << login.text;
  DesktopUser user(output / "home");
  user.store_session(ULVARA_CMD_PATH, login.body);
  fs::path archive = output / "build.zip";
  std::ofstream(archive, std::ios::binary) << std::string("PK\x05\x06", 4) << std::string(18, '\0');
  XWindowProbe x;
  ASSERT_TRUE(x.ok()) << "no X display";

  // Where a person clicks, read first from a run that WebDriver drives: the Publisher item, a
  // plain heading of its view, and the button once the view is scrolled to its end.
  Point navigation{}, heading{}, button{};
  {
    LauncherSession measured({.output_name = "FileFieldGui/measured", .account_service = service.url(),
                              .environment = user.environment()});
    ASSERT_TRUE(wait_until([&] { return !measured.script("return document.getElementById('publisher-nav').hidden;").get<bool>(); },
                           kPageLimit));
    const std::string rect = "return document.querySelector(arguments[0]).getBoundingClientRect().toJSON();";
    navigation = centre(measured.script(rect, {"#publisher-nav"}));
    measured.click("#publisher-nav");
    heading = centre(measured.script(rect, {"#publisher h1"}));
    measured.script("window.scrollTo(0, document.scrollingElement.scrollHeight); return 0;");
    button = centre(measured.script(rect, {"#publisher-zip-button"}));
    measured.tray("quit");
    ASSERT_TRUE(wait_until([&] { return measured.exit_code().has_value(); }, kPageLimit));
  }

  // The launcher as a person starts it, in a desktop session of its own whose GTK is told to use
  // the desktop's portals, which this desktop does not have.
  fs::path pid_file = output / "launcher.pid";
  std::string command = "env GTK_USE_PORTAL=1 ULVARA_ACCOUNT_SERVICE_URL=" + shell_quoted(service.url());
  for (const auto& [name, value] : user.environment()) command += " " + name + "=" + shell_quoted(value);
  command += fmt::format(" dbus-run-session -- sh -c 'echo $$ > \"$0\"; exec \"$1\"' {} {} >{} 2>&1 &",
                         shell_quoted(pid_file.string()), shell_quoted(required_environment("ULVARA_LAUNCHER")),
                         shell_quoted((output / "launcher.log").string()));
  auto requests_starting = [&](const std::string& start) {
    auto lines = service.request_lines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
  };
  auto publisher_checks = [&] { return requests_starting("GET /api/auth/publisher 200 bearer app://ulvara"); };
  auto checks_before = publisher_checks();
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(wait_until([&] { return fs::exists(pid_file) && !read_file(pid_file).empty(); }, 20s));
  int launcher = std::stoi(read_file(pid_file));
  struct Ender {
    int pid;
    ~Ender() { kill(pid, SIGKILL); }
  } ender{launcher};

  // Signed in: the page has asked for the publisher's rights, and shows the Publisher item.
  XWindowProbe::WindowId window = 0;
  ASSERT_TRUE(wait_until([&] { return (window = x.find("ULVARA Launcher")) != 0 && x.geometry(window).viewable; },
                         kPageLimit));
  ASSERT_TRUE(wait_until([&] { return publisher_checks() > checks_before; }, kPageLimit)) << read_file(output / "launcher.log");
  // The item shows once the page has drawn the answer: it is clicked until its view opens, which
  // asks for the publisher's games.
  auto at = x.geometry(window);
  auto games_before = requests_starting("GET /api/publisher/games ");
  ASSERT_TRUE(wait_until([&] {
    click_on_screen(at.x + navigation.x, at.y + navigation.y);
    return wait_until([&] { return requests_starting("GET /api/publisher/games ") > games_before; }, 2s);
  }, kPageLimit)) << "the Publisher view never opened; the launcher's log:\n" << read_file(output / "launcher.log");
  click_on_screen(at.x + heading.x, at.y + heading.y);
  press_key("End");
  std::this_thread::sleep_for(1000ms);
  click_on_screen(at.x + button.x, at.y + button.y);

  // The field's filter is named after what it takes, not "Untitled filter".
  EXPECT_EQ(chooser_filters("Choose a file", 30s), std::vector<std::string>{"ZIP archives"});
  bool answered = answer_native_picker("Choose a file", archive.string(), 30s);
  fs::path shot = output / "after-choosing.png";
  std::system(("xwd -root -silent | /usr/bin/convert xwd:- " + shell_quoted(shot.string())).c_str());
  EXPECT_TRUE(answered) << "no file chooser opened for \"Choose .ZIP file\" (screen: " << shot << "); the launcher's log:\n"
                        << read_file(output / "launcher.log");
  EXPECT_EQ(kill(launcher, 0), 0) << "the launcher ended";
}

}  // namespace
}  // namespace ulvara::gui
