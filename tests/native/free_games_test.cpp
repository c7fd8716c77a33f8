// Every free game of a new development service installs: a player claims them all in the store
// and ulvara-cmd installs each from its download ticket, with the packages the build lays out
// for the service (build/devservice-data/packages, what ./run serves).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "tests/support/cmd_runner.h"
#include "tests/support/dev_service.h"
#include "tests/support/temp_folder.h"

namespace ulvara {
namespace {

using nlohmann::json;
using testing::HttpAnswer;
namespace fs = std::filesystem;

// Exercises the whole path from catalogue to disk: the packages are copied into the service's own
// folder, a player logs in, the zero-priced games are picked from the discover answer and bought
// in one checkout, and each is then installed from a ticket of its own. The login's access token
// carries every later request to the store and the ticket endpoint, while the command itself gets
// just the ticket.
const fs::path kServedPackages = fs::path(ULVARA_BUILD_DIR) / "devservice-data" / "packages";

TEST(FreeGames, EveryFreeSeededGameInstallsThroughUlvaraCmd) {
  testing::TempFolder home;
  testing::DevService service;
  // The name "any" stands for no package: the path is asked for to learn its parent folder.
  fs::path packages = service.package_path("any").parent_path();
  fs::create_directories(packages);
  for (const auto& entry : fs::directory_iterator(kServedPackages))
    fs::copy_file(entry.path(), packages / entry.path().filename());
  // The dependency check looks for the system DLLs the games import in a Windows folder.
  testing::write_file(home.path() / "Windows" / "System32" / "kernel32.dll", "");
  testing::write_file(home.path() / "Windows" / "System32" / "msvcrt.dll", "");
  testing::CmdRunner cmd(home.path());
  cmd.environment = {{"ULVARA_ACCOUNT_SERVICE_URL", service.url()}, {"WINDIR", (home.path() / "Windows").string()}};

  // With no login code required, the login below answers with the access token in one step.
  service.control("POST", "/users", {{"email", "player@ulvara.test"}, {"loginCodeRequired", false}});
  HttpAnswer login =
      service.request("POST", "/api/auth/login", {{"email", "player@ulvara.test"}, {"password", "player-password-1"}});
  ASSERT_EQ(login.status, 200) << login.text;
  std::string token = login.body.at("accessToken");
  HttpAnswer discover = service.request("GET", "/api/discover", nullptr, token);
  ASSERT_EQ(discover.status, 200) << discover.text;
  json free_games = json::array();
  json slugs = json::array();
  for (const json& game : discover.body.at("games")) {
    if (game.at("price_cents") != 0) continue;
    // The whole entry is kept beside the slug, since the install needs its title and build
    // version.
    free_games.push_back(game);
    slugs.push_back(game.at("slug"));
  }
  // An empty list would skip the loop below and pass its final count as 0 == 0.
  ASSERT_FALSE(free_games.empty());
  HttpAnswer checkout =
      service.request("POST", "/api/store/checkout", {{"slugs", slugs}, {"checkoutKey", "every-free-game"}}, token);
  ASSERT_EQ(checkout.status, 200) << checkout.text;

  for (const json& game : free_games) {
    std::string slug = game.at("slug");
    // Names the game in a failure, as an ASSERT in this loop ends the test at once.
    SCOPED_TRACE(slug);
    HttpAnswer ticket = service.request("POST", "/api/games/" + slug + "/download-ticket", json::object(), token);
    ASSERT_EQ(ticket.status, 200) << ticket.text;
    testing::CmdOutcome installed =
        cmd.run("install_game", {{"slug", slug},
                                 {"title", game.at("title")},
                                 {"version", game.at("build_version")},
                                 {"ticket", ticket.body.at("ticket")}});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    json record = json::parse(installed.out);
    EXPECT_EQ(record.at("version"), game.at("build_version"));
    EXPECT_TRUE(fs::is_regular_file(record.at("executablePath").get<std::string>()));
  }
  // One record per game: an install that overwrote another's record would leave the count short.
  EXPECT_EQ(cmd.answer("get_installed_games").size(), free_games.size());
}

}  // namespace
}  // namespace ulvara
