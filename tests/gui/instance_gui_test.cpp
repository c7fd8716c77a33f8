// The launcher's life on a desktop: one program per desktop session, whose second start shows and
// raises the first one's window and ends with 0; and a page that outlives its web process, loaded
// again (signed in from the credential store) when that process dies. Run by scripts/test-gui.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "tests/gui/gui_support.h"
#include "tests/gui/x_window.h"

namespace ulvara::gui {
namespace {

constexpr auto kPageLimit = 90s;

const char* const kPageState = R"JS(
  return {
    readyState: document.readyState,
    authenticated: document.body?.classList.contains('authenticated') ?? false,
    firstPage: window.__firstPage === true,
  };)JS";

bool signed_in(const json& page) { return page.at("readyState") == "complete" && page.at("authenticated") == true; }

// The processes whose parent is `parent` and whose name (as the kernel keeps it, at most 15
// characters) is `name`.
std::vector<int> child_processes(int parent, const std::string& name) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    int pid = 0;
    std::string folder = entry.path().filename().string();
    if (std::from_chars(folder.data(), folder.data() + folder.size(), pid).ec != std::errc{}) continue;
    // "pid (comm) state ppid …"; the name may hold spaces and parentheses.
    std::string stat = read_file(entry.path() / "stat");
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) != 1) continue;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == name) found.push_back(pid);
  }
  return found;
}

class LauncherLifeGui : public ::testing::Test {
 protected:
  static std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  void SetUp() override {
    HttpAnswer login =
        service.request("POST", "/api/auth/login", {{"email", "player@ulvara.test"}, {"password", "player-password-1"}});
    ASSERT_EQ(login.status, 200) << login.text;
    user.store_session(ULVARA_CMD_PATH, login.body);
  }

  LauncherOptions launcher_run(const std::string& run) {
    return {.output_name = fmt::format("{}/{}", test_name(), run),
            .account_service = service.url(),
            .environment = user.environment()};
  }

  struct Ended {
    int exit_code;
    std::string output;
  };

  // The program started again, as a person would from the desktop, in the same session as the
  // running launcher; answers its exit code and what it printed.
  Ended start_again(const LauncherSession& running) {
    std::optional<std::string> bus = running.launcher_environment("DBUS_SESSION_BUS_ADDRESS");
    if (!bus) throw std::runtime_error("the launcher has no session bus");
    std::string command = "env DBUS_SESSION_BUS_ADDRESS=" + shell_quoted(*bus);
    command += " ULVARA_ACCOUNT_SERVICE_URL=" + shell_quoted(service.url());
    for (const auto& [name, value] : user.environment()) command += " " + name + "=" + shell_quoted(value);
    command += fmt::format(" timeout 60 {} 2>&1; echo \"exit $?\"", shell_quoted(required_environment("ULVARA_LAUNCHER")));
    std::string printed = run_and_read(command);
    size_t last = printed.rfind("exit ");
    if (last == std::string::npos) return {-1, printed};
    return {std::atoi(printed.c_str() + last + 5), printed.substr(0, last)};
  }

  fs::path output = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / test_name();
  DevService service{{.folder = output / "devservice"}};
  DesktopUser user{output / "home"};
};

TEST_F(LauncherLifeGui, ASecondStartShowsAndRaisesTheFirstWindowAndEnds) {
  XWindowProbe x;
  ASSERT_TRUE(x.ok()) << "no X display";
  LauncherSession launcher(launcher_run("first"));
  ASSERT_EQ(wait_for_page_state(launcher, kPageState, signed_in, kPageLimit), std::nullopt);
  launcher.script("window.__firstPage = true; return 0;");
  XWindowProbe::WindowId window = 0;
  ASSERT_TRUE(wait_until([&] { return (window = x.find("ULVARA Launcher")) != 0 && x.geometry(window).viewable; }));

  // Hidden by its close button (with no tray host nothing else brings it back), then under
  // another program's window: either way a second start brings the first window to the top.
  XWindowProbe::WindowId other = 0;
  struct Case {
    const char* name;
    std::function<void()> put_away;
  } cases[] = {
      {"hidden by its close button",
       [&] {
         x.request_close(window);
         ASSERT_TRUE(wait_until([&] { return !x.geometry(window).viewable; }));
       }},
      {"under another window",
       [&] {
         other = x.open_window("Another program", x.screen());
         ASSERT_TRUE(x.above(other, window));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.put_away();
    Ended second = start_again(launcher);
    EXPECT_EQ(second.exit_code, 0) << second.output;
    EXPECT_NE(second.output.find("ULVARA Launcher is already running: its window was shown."), std::string::npos)
        << second.output;
    EXPECT_TRUE(wait_until([&] { return x.geometry(window).viewable && (!other || x.above(window, other)); }))
        << "the first launcher's window is not shown on top";
  }

  // The same launcher and page as before; the command tool works beside it as ever.
  EXPECT_TRUE(launcher.running());
  json page = launcher.script(kPageState);
  EXPECT_TRUE(page.at("firstPage").get<bool>()) << "the page was loaded again: " << page.dump();
  EXPECT_EQ(user.command(ULVARA_CMD_PATH, "get_download_settings").at("maxConcurrentDownloads"), 2);
  launcher.tray("quit");
  ASSERT_TRUE(wait_until([&] { return launcher.exit_code().has_value(); }, kPageLimit));
  EXPECT_EQ(launcher.exit_code(), 0);
}

// The colours shown at a point of the launcher's window from the moment it appears (sampled on a
// thread of its own while the launcher starts) until the limit.
class WindowColours {
 public:
  WindowColours(int x, int y, std::chrono::milliseconds limit)
      : thread_([this, x, y, limit] {
          XWindowProbe probe;
          XWindowProbe::WindowId window = 0;
          auto shown = [&] {
            window = probe.find("ULVARA Launcher");
            return window != 0 && probe.geometry(window).viewable && probe.geometry(window).width > 100;
          };
          if (!wait_until(shown, 60s)) return;
          auto end = std::chrono::steady_clock::now() + limit;
          while (std::chrono::steady_clock::now() < end) {
            auto at = probe.geometry(window);
            unsigned long colour = probe.screen_pixel(at.x + x, at.y + y);
            if (colours_.empty() || colours_.back() != colour) colours_.push_back(colour);
            std::this_thread::sleep_for(10ms);
          }
        }) {}
  // The colours in the order shown, each change once.
  std::vector<unsigned long> wait() {
    thread_.join();
    return colours_;
  }

 private:
  std::vector<unsigned long> colours_;
  std::jthread thread_;
};

std::string hex(const std::vector<unsigned long>& colours) {
  std::string text;
  for (unsigned long colour : colours) text += fmt::format(" #{:06x}", colour);
  return text;
}

TEST_F(LauncherLifeGui, TheWindowShowsThePagesBackgroundFromItsFirstFrame) {
  // A point of the page's own background, right of the views' content.
  constexpr int kX = 1320, kY = 850;
  constexpr unsigned long kDark = 0x10120f, kLight = 0xf3f5ef, kWhite = 0xffffff;
  // A first start knows nothing of the page's theme: dark. The page then follows this desktop,
  // which prefers light, and the launcher keeps that choice: the next start is light throughout.
  struct Start {
    const char* name;
    unsigned long first;
  } starts[] = {{"first start", kDark}, {"next start", kLight}};
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    WindowColours sampled(kX, kY, 8s);
    LauncherSession launcher(launcher_run(start.name));
    ASSERT_EQ(wait_for_page_state(launcher, kPageState, signed_in, kPageLimit), std::nullopt);
    std::vector<unsigned long> colours = sampled.wait();
    // Black: the window is mapped and nothing is drawn yet (there is no desktop behind it here).
    if (!colours.empty() && colours.front() == 0) colours.erase(colours.begin());
    ASSERT_FALSE(colours.empty());
    EXPECT_EQ(colours.front(), start.first) << hex(colours);
    EXPECT_EQ(colours.back(), kLight) << hex(colours);
    EXPECT_EQ(std::count(colours.begin(), colours.end(), kWhite), 0) << hex(colours);
    launcher.tray("quit");
    ASSERT_TRUE(wait_until([&] { return launcher.exit_code().has_value(); }, kPageLimit));
  }
}

TEST_F(LauncherLifeGui, AKilledWebProcessIsLoggedAndThePageLoadsAgainSignedIn) {
  LauncherSession launcher(launcher_run("launcher"));
  ASSERT_EQ(wait_for_page_state(launcher, kPageState, signed_in, kPageLimit), std::nullopt);
  // A page signed in from the stored session asks the service for the account once; the token
  // comes from the credential store through the bridge.
  auto account_reads = [&] {
    auto lines = service.request_lines();
    return std::count(lines.begin(), lines.end(), "GET /api/auth/me 200 bearer app://ulvara");
  };
  ASSERT_EQ(account_reads(), 1);
  std::vector<int> web = child_processes(launcher.pid(), "WebKitWebProces");
  ASSERT_EQ(web.size(), 1u) << "the launcher's web processes";

  // WebDriver's session ends with the web process; what the page does next shows at the service.
  ASSERT_EQ(kill(web[0], SIGKILL), 0);
  EXPECT_TRUE(wait_until([&] { return account_reads() == 2; }, kPageLimit))
      << "the page did not load again and sign in from the stored session; the launcher's log:\n"
      << launcher.log();
  EXPECT_NE(launcher.log().find("The page's web process ended (it crashed); loading the page again."),
            std::string::npos)
      << launcher.log();
  EXPECT_EQ(child_processes(launcher.pid(), "WebKitWebProces").size(), 1u) << "a new web process";
  EXPECT_TRUE(launcher.running());
}

}  // namespace
}  // namespace ulvara::gui
