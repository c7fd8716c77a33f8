// The main road in the real launcher window: sign in, claim a free sample game in Discover,
// download it with live progress, pause and resume it half-way, play it through the Windows
// runner (a recording stand-in), then install the newer version the catalogue publishes and
// find the old version still offered in the game's menu in the Library. Run by scripts/test-gui.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/gui/gui_support.h"

namespace {

using namespace ulvara::gui;

constexpr auto kLimit = 90s;
const Account kPlayer{"player@ulvara.test", "player-password-1", "player"};
const fs::path kSamplePackages = fs::path(ULVARA_BUILD_DIR) / "sample-games" / "packages";

// What the page shows of the road, read in one script: the basis of every wait and failure text.
const char* const kRoadState = R"JS(
  const text = (el) => el ? el.textContent : null;
  const star = document.querySelector('article.storefront-row[data-slug="star-run"]');
  return {
    authenticated: document.body.classList.contains('authenticated'),
    activeViews: [...document.querySelectorAll('section.view.active')].map((view) => view.id),
    discoverAction: text(star && star.querySelector('button')),
    cartNotice: text(document.getElementById('cart-notice')),
    claimButton: text(document.getElementById('checkout-free-button')),
    summary: text(document.getElementById('download-queue-summary')),
    downloads: [...document.querySelectorAll('#downloads-list .download-history-item')].map((item) => ({
      slug: item.dataset.slug,
      status: text(item.querySelector('span')),
      detail: text(item.querySelector('small')),
      progress: text(item.querySelector('.download-progress-track + small')),
      buttons: [...item.querySelectorAll('.download-row-actions button')].map((button) => button.textContent),
    })),
    modal: document.getElementById('app-modal')?.open ? text(document.getElementById('app-modal-message')) : null,
    library: [...document.querySelectorAll('#library-game-list .library-game-entry')].map((entry) => entry.textContent),
    // The open game menu once filled (its last line is the DLC note): its installed versions.
    menuOpen: document.querySelector('#library-game-list .library-game-menu[open]') !== null,
    menuVersions: document.querySelector('#library-game-list .library-game-menu[open] .library-dlc-note')
      ? [...document.querySelectorAll('#library-game-list .library-game-menu[open] .library-menu-version')].map((line) => ({
          text: text(line.querySelector('span')),
          buttons: [...line.querySelectorAll('button')].map((button) => button.textContent),
        }))
      : null,
    runtimeStatus: text(document.getElementById('runtime-status')),
  };)JS";

// A fresh desktop (DesktopUser), the Windows runner replaced by a script that records its working folder and arguments; a Windows folder with
// the system DLLs the sample games import.
class MainRoadGui : public testing::Test {
 protected:
  void SetUp() override {
    fs::remove(runs);
    std::ofstream(runner) << "#!/bin/sh\nline=\"$(pwd)\"\nfor a in \"$@\"; do line=\"$line|$a\"; done\n"
                          << "echo \"$line\" >> " << shell_quoted(runs.string()) << "\n";
    fs::permissions(runner, fs::perms::owner_all);
    // The system DLLs the sample games import, for the installation's dependency check.
    fs::create_directories(home / "Windows/System32");
    for (const char* dll : {"kernel32.dll", "msvcrt.dll"}) std::ofstream(home / "Windows/System32" / dll);
    std::string package = read_file(kSamplePackages / "star-run" / "1.0.0.zip");
    ASSERT_FALSE(package.empty()) << "the sample games are built with the launcher";
    service.add_package("star-run", package, "star-run.exe");
  }

  LauncherOptions options() const {
    LauncherOptions launch{.output_name = "main-road", .account_service = service.url(), .environment = user.environment()};
    launch.environment.emplace_back("ULVARA_WINDOWS_RUNNER", runner.string());
    launch.environment.emplace_back("WINDIR", (home / "Windows").string());
    return launch;
  }

  // Waits until the page's road state meets the condition; the failure shows the last state.
  testing::AssertionResult shows(LauncherSession& launcher, const std::string& what,
                                 const std::function<bool(const json&)>& holds) {
    auto missed = wait_for_page_state(launcher, kRoadState, holds, kLimit);
    if (!missed) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "expected " << what << "; the page shows:\n"
                                       << *missed << "\nlauncher log: " << (launcher.output() / "launcher.log").string();
  }

  // A real click on the element once it is on the page, visible and enabled (a Play that has
  // just appeared takes no click for a moment).
  static void click(LauncherSession& launcher, const std::string& selector) {
    bool there = wait_until([&] {
      try {
        return launcher.script(
                   "const el = document.querySelector(arguments[0]); return !!el && el.checkVisibility() && !el.disabled;",
                   {selector}) == true;
      } catch (const std::exception&) {
        return false;
      }
    }, kLimit);
    if (!there) throw std::runtime_error("nothing visible and enabled to click at " + selector);
    launcher.click(selector);
  }

  // Opens Star Run's menu in the Library and waits until it is filled; a render of the library
  // (a finished install, a catalogue load) builds the menus anew, closed, so it is opened again.
  testing::AssertionResult star_run_menu(LauncherSession& launcher, json& state) {
    const std::string summary = R"(#library-game-list summary[aria-label="Manage Star Run"])";
    std::string error;
    bool filled = wait_until(
        [&] {
          try {
            state = launcher.script(kRoadState);
            if (state.at("menuVersions").is_array()) return true;
            if (state.at("menuOpen") == false &&
                launcher.script("return !!document.querySelector(arguments[0])?.checkVisibility();", {summary}) == true)
              launcher.click(summary);
            error.clear();
          } catch (const std::exception& failure) {
            error = failure.what();
          }
          return false;
        },
        kLimit);
    if (filled) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "expected Star Run's menu open in the Library; the page shows:\n"
                                       << state.dump(2) << (error.empty() ? "" : "\nlast error: " + error);
  }

  static json download_row(const json& state) {
    for (const json& row : state.at("downloads"))
      if (row.at("slug") == "star-run") return row;
    return nullptr;
  }

  static bool row_is(const json& state, const std::string& status, const std::string& detail_start = "") {
    json row = download_row(state);
    return row.is_object() && row.at("status") == status &&
           (detail_start.empty() || row.at("detail").get<std::string>().starts_with(detail_start));
  }

  // get_game_library_info through the program's own command tool, in this desktop's environment.
  json library_info(const std::string& slug) const {
    std::string command = "env";
    for (const auto& [name, value] : options().environment) command += " " + name + "=" + shell_quoted(value);
    command += fmt::format(" {} get_game_library_info {} 2>&1", shell_quoted(ULVARA_CMD_PATH),
                           shell_quoted(json{{"slug", slug}}.dump()));
    std::string output = run_and_read(command);
    json parsed = json::parse(output, nullptr, false);
    return parsed.is_discarded() ? json{{"failure", output}} : parsed;
  }

  bool found_under_home(const std::string& name) const {
    for (const auto& entry : fs::recursive_directory_iterator(home))
      if (entry.path().filename() == name) return true;
    return false;
  }

  std::vector<std::string> runner_lines() const {
    std::vector<std::string> lines;
    std::istringstream text(fs::exists(runs) ? read_file(runs) : "");
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  fs::path output = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / "MainRoad";
  fs::path home = output / "home";
  DesktopUser user{home};
  fs::path runner = output / "fake-windows-runner";
  fs::path runs = output / "runner-record";
  DevService service{{.folder = output / "devservice"}};
};

TEST_F(MainRoadGui, ClaimDownloadPlayAndUpdateASampleGame) {
  LauncherSession launcher(options());

  // Sign in with typed keys.
  ASSERT_TRUE(wait_until([&] {
    try {
      return launcher.script("return document.getElementById('runtime-status')?.textContent;") ==
             "Native desktop connected";
    } catch (const std::exception&) {
      return false;
    }
  }, kLimit));
  sign_in(launcher, kPlayer);

  // Discover: the free sample game goes into the cart and is claimed.
  ASSERT_TRUE(shows(launcher, "Discover with Star Run to add to the cart",
                    [](const json& s) { return s.at("authenticated") == true && s.at("discoverAction") == "Add to cart"; }));
  click(launcher, R"(article.storefront-row[data-slug="star-run"] button)");
  click(launcher, "#open-cart");
  ASSERT_TRUE(shows(launcher, "the cart offering the claim",
                    [](const json& s) { return s.at("claimButton") == "Claim free games · 1"; }));
  click(launcher, "#checkout-free-button");
  ASSERT_TRUE(shows(launcher, "the order completed", [](const json& s) {
    return s.at("cartNotice").is_string() && s.at("cartNotice").get<std::string>().starts_with("Order completed · 1");
  }));

  // The download arrives slowly enough to be paused half-way.
  service.add_fault({{"slug", "star-run"}, {"trickleBytesPerSecond", 6000}, {"trickleChunkBytes", 1024}});
  click(launcher, R"(.nav-item[data-view="discover"])");
  ASSERT_TRUE(shows(launcher, "Star Run to download", [](const json& s) { return s.at("discoverAction") == "Download"; }));
  click(launcher, R"(article.storefront-row[data-slug="star-run"] button)");
  click(launcher, R"(.nav-item[data-view="downloads"])");
  ASSERT_TRUE(shows(launcher, "progress of Star Run", [](const json& s) {
    json row = download_row(s);
    return row.is_object() && row.at("status") == "Downloading" && row.at("progress").is_string() &&
           !row.at("progress").get<std::string>().starts_with("0 B");
  }));
  click(launcher, R"(.download-history-item[data-slug="star-run"] button[data-action="pause"])");
  ASSERT_TRUE(shows(launcher, "Star Run paused", [](const json& s) { return row_is(s, "Paused", "Paused · ready to resume."); }));
  EXPECT_TRUE(found_under_home("star-run-1.0.0.zip.part")) << "the partial download is kept";
  click(launcher, R"(.download-history-item[data-slug="star-run"] button[data-action="resume"])");
  ASSERT_TRUE(shows(launcher, "Star Run installed", [](const json& s) { return row_is(s, "Downloaded", "Installed · 1.0.0 · "); }));
  // "Installed · 1.0.0 · <games>/star-run/1.0.0": the game folder in the data folder.
  const std::string detail = download_row(launcher.script(kRoadState)).at("detail");
  const fs::path games = fs::path(detail.substr(detail.rfind(" · ") + 4)).parent_path();
  EXPECT_EQ(games.filename(), "star-run");
  EXPECT_TRUE(games.string().starts_with(home.string())) << games;
  json downloads = service.downloads();
  ASSERT_EQ(downloads.size(), 2u) << downloads.dump(2);
  EXPECT_TRUE(downloads[1].at("range").get<std::string>().starts_with("bytes=")) << "the resume asked for the rest only";
  EXPECT_TRUE(fs::exists(games / "1.0.0" / "star-run.exe"));

  // Play starts the Windows program through the runner, in its version folder.
  click(launcher, R"(.download-history-item[data-slug="star-run"] button[data-action="play"])");
  ASSERT_TRUE(wait_until([&] { return !runner_lines().empty(); }, kLimit)) << "the runner was not started";
  EXPECT_EQ(runner_lines(), (std::vector<std::string>{fmt::format("{}|{}", (games / "1.0.0").string(),
                                                                     (games / "1.0.0" / "star-run.exe").string())}));

  // The Library lists it as installed.
  click(launcher, "#open-library-top");
  ASSERT_TRUE(shows(launcher, "Star Run installed in the Library", [](const json& s) {
    const json& views = s.at("activeViews");
    return std::find(views.begin(), views.end(), "library") != views.end() &&
           std::find(s.at("library").begin(), s.at("library").end(), "Star Run") != s.at("library").end();
  }));

  // A newer version is published; the update is found and installed beside the old one.
  service.control("POST", "/catalogue/package-version", {{"slug", "star-run"}, {"version", "1.1.0"}});
  click(launcher, R"(.nav-item[data-view="discover"])");
  ASSERT_TRUE(shows(launcher, "Discover offering the update", [](const json& s) { return s.at("discoverAction") == "Update"; }));
  click(launcher, ".settings-link");
  click(launcher, "#check-game-updates-now");
  ASSERT_TRUE(shows(launcher, "the update queued",
                    [](const json& s) { return s.at("modal") == "Game updates have been added to Downloads."; }));
  click(launcher, "#app-modal-ok");
  ASSERT_TRUE(shows(launcher, "Star Run updated", [&](const json& s) {
    return row_is(s, "Updated", fmt::format("Updated to 1.1.0 · {}", (games / "1.1.0").string()));
  }));

  // The native record holds both version folders, the new one in use.
  json info = library_info("star-run");
  ASSERT_TRUE(info.contains("versions")) << info.dump();
  json versions = json::array();
  for (const json& v : info.at("versions")) versions.push_back({v.at("version"), v.at("active")});
  EXPECT_EQ(versions, json::parse(R"([["1.0.0", false], ["1.1.0", true]])"));
  EXPECT_TRUE(fs::exists(games / "1.0.0" / "star-run.exe")) << "the old version's folder stays";
  EXPECT_TRUE(fs::exists(games / "1.1.0" / "star-run.exe"));

  // The game's menu in the Library offers the old version beside the one in use.
  click(launcher, "#open-library-top");
  json state;
  ASSERT_TRUE(star_run_menu(launcher, state));
  json offered = json::array();
  for (const json& line : state.at("menuVersions")) {
    const std::string text = line.at("text");
    offered.push_back({text.substr(0, text.find(" · ")), text.substr(text.rfind(" · ") + 4), line.at("buttons")});
  }
  EXPECT_EQ(offered, json::parse(R"([["1.0.0", "Stored", ["Use this version"]], ["1.1.0", "Active", []]])"))
      << state.at("menuVersions").dump(2);
  launcher.screenshot("updated.png");
}

}  // namespace
