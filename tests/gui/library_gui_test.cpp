// The Library in the real window over real game folders that the test makes: switching to
// another installed version, registering an existing folder, backing it up, uninstalling and
// restoring it, each started from the game's menu, with the native pickers answered from the
// keyboard and the launcher's own dialogs answered by clicks; and a backup of a large game
// during which the window keeps drawing and answering. Run by scripts/test-gui.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/gui/gui_support.h"
#include "tests/gui/x_window.h"

namespace {

using namespace ulvara::gui;

// Everything here waits on a machine that may be busy with other builds.
constexpr auto kPageLimit = 90s;

void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A game as a person keeps it in a folder of their own: its executable and a data file that
// says which copy it is.
void make_game_folder(const fs::path& folder, const std::string& copy) {
  write_file(folder / "bin/Game.exe", "MZ " + copy);
  write_file(folder / "data/level.dat", "levels of " + copy);
}

// What the Library and the launcher's dialog show, read in one script.
const char* const kLibraryState = R"JS(
  const text = (selector) => document.querySelector(selector)?.textContent ?? null;
  const modal = document.getElementById('app-modal');
  return {
    crumb: text('#crumb'),
    catalogue: document.querySelectorAll('#discover-games .discover-game-card').length,
    rows: [...document.querySelectorAll('.library-game-entry')].map((entry) => entry.textContent),
    status: text('.library-game-status'),
    menuLines: [...document.querySelectorAll('.library-game-menu[open] .library-game-menu-content > *')]
      .map((item) => item.textContent),
    modal: modal?.open ? text('#app-modal-message') : null,
  };)JS";

// A CSS selector of the element that the script finds from `arguments[0]` and `arguments[1]`:
// the row's menu button, or an item of its open menu, so that WebDriver clicks it for real.
const char* const kMenuSelector = R"JS(
  const [title, item] = arguments;
  const rows = [...document.querySelectorAll('#library-game-list > *')];
  const at = rows.findIndex((row) => row.querySelector('.library-game-entry')?.textContent.includes(title));
  if (at < 0) return null;
  const row = `#library-game-list > :nth-child(${at + 1})`;
  if (item === null) return `${row} summary`;
  const items = [...rows[at].querySelectorAll('.library-game-menu-content > *')];
  const index = items.findIndex((element) => element.textContent === item);
  return index < 0 ? null : `${row} .library-game-menu-content > :nth-child(${index + 1})`;)JS";

class LibraryGui : public testing::Test {
 protected:
  static std::string test_name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

  void SetUp() override {
    HttpAnswer login = service.request("POST", "/api/auth/login",
                                       {{"email", "player@ulvara.test"}, {"password", "player-password-1"}});
    ASSERT_EQ(login.status, 200) << login.body.dump();
    command("set_session_credentials",
                 {{"accessToken", login.body.at("accessToken")}, {"refreshToken", login.body.at("refreshToken")}});
  }

  json command(const std::string& name, const json& arguments = json::object()) const {
    return user.command(ULVARA_CMD_PATH, name, arguments);
  }

  LauncherOptions launcher_run(const std::string& run) {
    return {.output_name = fmt::format("{}/{}", test_name(), run),
            .account_service = service.url(),
            .environment = user.environment()};
  }

  void set_install_root(const fs::path& root) {
    command("set_download_settings",
                 {{"settings",
                   {{"installDirectory", root.string()},
                    {"maxDownloadMbps", nullptr},
                    {"maxConcurrentDownloads", 2},
                    {"preallocateSpace", true},
                    {"resourceSaverMode", false},
                    {"shutdownAfterDownloads", false},
                    {"shutdownDelayMinutes", 5}}}});
  }

  // Registers a folder made here as a version of a game, before the window opens.
  void install(const std::string& slug, const std::string& title, const std::string& version) {
    fs::path folder = home() / "Downloads" / fmt::format("{}-{}", slug, version);
    make_game_folder(folder, fmt::format("{} {}", slug, version));
    command("register_existing_game", {{"slug", slug},
                                            {"title", title},
                                            {"version", version},
                                            {"installDir", folder.string()},
                                            {"executablePath", (folder / "bin/Game.exe").string()}});
  }

  // The game's record in the native installed-games list, or null.
  json installed(const std::string& slug) const {
    for (const json& game : command("get_installed_games"))
      if (game.at("slug") == slug) return game;
    return nullptr;
  }

  const fs::path& home() const { return user.home(); }

  // Waits until the Library shows what `holds` expects; a failure shows what it showed last.
  testing::AssertionResult library_shows(LauncherSession& launcher, const std::string& expected,
                                         const std::function<bool(const json&)>& holds) {
    auto missed = wait_for_page_state(launcher, kLibraryState, holds, kPageLimit);
    if (!missed) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "expected " << expected << "; the Library shows:\n" << *missed;
  }

  // The Library, once Discover has loaded the catalogue (the load ends with a render of the
  // library, which would close a menu opened before it).
  testing::AssertionResult open_library(LauncherSession& launcher) {
    auto loaded = library_shows(launcher, "Discover with the catalogue", [](const json& state) {
      return state.at("crumb") == "DISCOVER" && state.at("catalogue").get<int>() > 0;
    });
    if (!loaded) return loaded;
    launcher.click("#open-library-top");
    return testing::AssertionSuccess();
  }

  // Opens the game's menu and waits until it is filled (its last line is the DLC note). The rows
  // are drawn again at the animation frame after a reload (an operation's report comes before
  // it): that frame goes first, or the click would take a row on its way out.
  testing::AssertionResult open_menu(LauncherSession& launcher, const std::string& title) {
    launcher.async_script("requestAnimationFrame(() => arguments[arguments.length - 1](true));");
    json selector = launcher.script(kMenuSelector, {title, nullptr});
    if (!selector.is_string()) return testing::AssertionFailure() << "no row of " << title;
    launcher.click(selector.get<std::string>());
    return library_shows(launcher, "the open menu of " + title, [](const json& state) {
      return !state.at("menuLines").empty() && state.at("menuLines").back() == "DLC management is not available yet.";
    });
  }

  void choose(LauncherSession& launcher, const std::string& title, const std::string& item) {
    json selector = launcher.script(kMenuSelector, {title, item});
    ASSERT_TRUE(selector.is_string()) << "no item \"" << item << "\" in the menu of " << title;
    launcher.click(selector.get<std::string>());
  }

  // Waits for the launcher's dialog with this text and answers OK: then it is closed, or the
  // next dialog (the report of what the confirmed operation did) shows.
  testing::AssertionResult answer_dialog(LauncherSession& launcher, const std::string& message) {
    auto shown = library_shows(launcher, "the dialog \"" + message + "\"",
                               [&](const json& state) { return state.at("modal") == message; });
    if (!shown) return shown;
    launcher.click("#app-modal-ok");
    return library_shows(launcher, "the dialog answered", [&](const json& state) { return state.at("modal") != message; });
  }

  fs::path output = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / test_name();
  DevService service{{.folder = output / "devservice"}};
  DesktopUser user{output / "home"};
};

TEST_F(LibraryGui, SwitchRegisterBackUpUninstallAndRestoreFromTheGameMenus) {
  // Moon Base has two version folders, 2.0 in use; Star Run one, installed under the first
  // install folder. New installations then go to the second.
  fs::path first_root = home() / "Games/First", second_root = home() / "Games/Second";
  set_install_root(first_root);
  install("gui-moon-base", "Moon Base", "1.0");
  install("gui-moon-base", "Moon Base", "2.0");
  install("gui-star-run", "Star Run", "1.0.0");
  set_install_root(second_root);
  fs::path existing = home() / "Old Games/Star Run";
  make_game_folder(existing, "the kept copy");

  LauncherSession launcher(launcher_run("library"));
  ASSERT_TRUE(open_library(launcher));
  ASSERT_TRUE(library_shows(launcher, "both games, Moon Base selected", [](const json& state) {
    return state.at("rows") == json{"Moon Base", "Star Run"} && state.at("status") == "INSTALLED · VERSION 2.0";
  }));

  // Switch versions: the stored 1.0 becomes the one in use.
  ASSERT_TRUE(open_menu(launcher, "Moon Base"));
  launcher.screenshot("menu.png");
  json lines = launcher.script(kLibraryState).at("menuLines");
  EXPECT_EQ(lines.at(1), "Installed versions1.0 · 47 B · StoredUse this version2.0 · 47 B · Active") << lines.dump(2);
  launcher.click("#library-game-list .library-game-menu[open] .library-menu-version button");
  ASSERT_TRUE(answer_dialog(launcher, "Switched Moon Base to version 1.0."));
  ASSERT_TRUE(library_shows(launcher, "Moon Base in version 1.0",
                            [](const json& state) { return state.at("status") == "INSTALLED · VERSION 1.0"; }));
  EXPECT_EQ(installed("gui-moon-base").value("installDir", ""), (first_root / "gui-moon-base/1.0").string());

  // Register the folder kept elsewhere as Star Run 1.0.0: copied under the second install folder.
  ASSERT_TRUE(open_menu(launcher, "Star Run"));
  choose(launcher, "Star Run", "Detect existing installation");
  ASSERT_TRUE(answer_native_picker("Select the existing game folder", existing.string()));
  ASSERT_TRUE(answer_native_picker("Select the game's main executable", (existing / "bin/Game.exe").string()));
  ASSERT_TRUE(answer_dialog(launcher, "Registered Star Run from " + existing.string() + "."));
  fs::path registered = second_root / "gui-star-run/1.0.0";
  ASSERT_TRUE(wait_until([&] { return installed("gui-star-run").value("installDir", "") == registered.string(); }, kPageLimit))
      << installed("gui-star-run").dump();
  EXPECT_EQ(read_file(registered / "data/level.dat"), "levels of the kept copy");
  EXPECT_TRUE(fs::exists(existing / "bin/Game.exe")) << "the chosen folder stays where it was";

  // Back it up; a second backup to the same place is refused with the native text.
  fs::path backups = home() / "Backups";
  fs::create_directories(backups);
  fs::path backup = backups / "ULVARA-Backup-gui-star-run-1.0.0";
  for (const std::string& message : {"Backup created:\n" + backup.string(),
                                     std::string("Backup failed: A backup with this name already exists. Choose another destination.")}) {
    ASSERT_TRUE(open_menu(launcher, "Star Run"));
    choose(launcher, "Star Run", "Back up game");
    ASSERT_TRUE(answer_native_picker("Choose backup destination", backups.string()));
    ASSERT_TRUE(answer_dialog(launcher, message));
  }
  EXPECT_EQ(read_file(backup / "game/data/level.dat"), "levels of the kept copy");
  EXPECT_TRUE(fs::exists(backup / "ulvara-backup.json"));

  // Uninstall it after the confirmation: its whole game folder goes.
  ASSERT_TRUE(open_menu(launcher, "Star Run"));
  choose(launcher, "Star Run", "Uninstall completely");
  ASSERT_TRUE(answer_dialog(
      launcher, "Remove Star Run and all managed ULVARA versions of this game? This deletes its ULVARA game folder."));
  ASSERT_TRUE(answer_dialog(launcher, "Uninstalled Star Run."));
  ASSERT_TRUE(library_shows(launcher, "Moon Base alone",
                            [](const json& state) { return state.at("rows") == json{"Moon Base"}; }));
  EXPECT_FALSE(fs::exists(second_root / "gui-star-run"));
  EXPECT_EQ(installed("gui-star-run"), nullptr);

  // Restore it from Moon Base's menu: the backup names the game, the second picker the place.
  fs::path restored_root = home() / "Restored";
  fs::create_directories(restored_root);
  ASSERT_TRUE(open_menu(launcher, "Moon Base"));
  choose(launcher, "Moon Base", "Restore backup / repair");
  ASSERT_TRUE(answer_native_picker("Select an ULVARA backup folder", backup.string()));
  ASSERT_TRUE(answer_native_picker("Choose the drive where the game should be restored", restored_root.string()));
  ASSERT_TRUE(answer_dialog(launcher, "Restored Star Run to " + restored_root.string() + "."));
  ASSERT_TRUE(library_shows(launcher, "both games again", [](const json& state) {
    return state.at("rows") == json{"Moon Base", "Star Run"};
  }));
  EXPECT_EQ(installed("gui-star-run").value("installDir", ""), (restored_root / "gui-star-run/1.0.0").string());
  EXPECT_EQ(read_file(restored_root / "gui-star-run/1.0.0/data/level.dat"), "levels of the kept copy");

  launcher.screenshot("library.png");
  launcher.tray("quit");
  EXPECT_TRUE(wait_until([&] { return launcher.exit_code().has_value(); }, kPageLimit));
}

// A backup of a large game copies off the window's thread: while it runs, the window keeps
// drawing the page's animation and WebDriver's scripts are answered; the report comes after.
TEST_F(LibraryGui, TheWindowKeepsAnsweringWhileALargeGameIsBackedUp) {
  set_install_root(home() / "Games");
  fs::path folder = home() / "Downloads/big-game";
  make_game_folder(folder, "the big game");
  {
    // 1 GiB of data: the copy reads and writes every byte.
    std::ofstream big(folder / "data/big.bin", std::ios::binary);
    std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 1024; ++i) big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  command("register_existing_game", {{"slug", "gui-big-game"},
                                          {"title", "Big Game"},
                                          {"version", "1.0"},
                                          {"installDir", folder.string()},
                                          {"executablePath", (folder / "bin/Game.exe").string()}});
  fs::remove_all(folder);

  XWindowProbe x;
  ASSERT_TRUE(x.ok()) << "no X display";
  LauncherSession launcher(launcher_run("large-copy"));
  ASSERT_TRUE(open_library(launcher));
  XWindowProbe::WindowId window = x.find("ULVARA Launcher");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(library_shows(launcher, "the big game",
                            [](const json& state) { return state.at("rows") == json{"Big Game"}; }));
  launcher.script(kAnimatePage);
  ASSERT_TRUE(open_menu(launcher, "Big Game"));
  choose(launcher, "Big Game", "Back up game");
  fs::path backups = home() / "Backups";
  fs::create_directories(backups);
  ASSERT_TRUE(answer_native_picker("Choose backup destination", backups.string()));

  // From the picker's answer to the report: the window's frames, and WebDriver's answers.
  PaintWatch paints(window);
  auto started = std::chrono::steady_clock::now();
  std::chrono::milliseconds slowest_answer{0};
  int answers = 0;
  json state;
  while (std::chrono::steady_clock::now() - started < 300s) {
    auto asked = std::chrono::steady_clock::now();
    state = launcher.script(kLibraryState);
    slowest_answer = std::max(slowest_answer, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - asked));
    if (!state.at("modal").is_null()) break;
    ++answers;
    std::this_thread::sleep_for(100ms);
  }
  auto copy = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::vector<PaintWatch::TimePoint> frames = paints.stop();
  fs::path backup = backups / "ULVARA-Backup-gui-big-game-1.0";
  ASSERT_EQ(state.at("modal"), "Backup created:\n" + backup.string());
  EXPECT_EQ(fs::file_size(backup / "game/data/big.bin"), 1u << 30);

  // A copy too short to tell a held window from a busy one proves nothing either way (a fast
  // disk copies the gigabyte in half a second); the command-thread test holds its thread for
  // as long as it likes.
  if (copy < 1s) {
    ASSERT_TRUE(answer_dialog(launcher, state.at("modal").get<std::string>()));
    launcher.tray("quit");
    GTEST_SKIP() << "the backup took only " << copy.count() << " ms: too short to tell";
  }
  std::chrono::milliseconds longest_gap{0};
  for (size_t i = 1; i < frames.size(); ++i)
    longest_gap = std::max(longest_gap, std::chrono::duration_cast<std::chrono::milliseconds>(frames[i] - frames[i - 1]));
  fmt::print("the backup took {} ms; the window drew {} frames meanwhile, the longest gap {} ms; {} scripts answered\n",
             copy.count(), frames.size(), longest_gap.count(), answers);
  EXPECT_GE(frames.size(), 10u) << "the window drew " << frames.size() << " frames during a copy of " << copy.count()
                                << " ms";
  EXPECT_LT(longest_gap, copy / 2) << "the window drew nothing for " << longest_gap.count() << " ms";
  EXPECT_GE(answers, 3) << "WebDriver got " << answers << " answers during a copy of " << copy.count() << " ms";
  EXPECT_LT(slowest_answer, copy / 2) << "a script waited " << slowest_answer.count() << " ms";
  ASSERT_TRUE(answer_dialog(launcher, state.at("modal").get<std::string>()));
  launcher.tray("quit");
  EXPECT_TRUE(wait_until([&] { return launcher.exit_code().has_value(); }, kPageLimit));
}

}  // namespace
