// A publisher's build from upload to a player's installation: the build goes up to the
// development service in 32 MiB parts, an administrator approves the game, a player claims it and
// ulvara-cmd's install_game installs exactly those files; then an update release the same way.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "tests/support/cmd_runner.h"
#include "tests/support/dev_service.h"
#include "tests/support/sha256_hex.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_builder.h"

namespace ulvara {
namespace {

using nlohmann::json;
using testing::DevService;
using testing::HttpAnswer;
using testing::read_file;
using testing::write_file;
using Path = std::filesystem::path;

const Path kStarRun = Path(ULVARA_BUILD_DIR) / "sample-games" / "star-run" / "1.0.0" / "stage";
constexpr size_t kPartBytes = 32u << 20;

class PublishToInstall : public ::testing::Test {
 protected:
  PublishToInstall() {
    cmd.environment.emplace_back("ULVARA_ACCOUNT_SERVICE_URL", service.url());
    cmd.environment.emplace_back("WINDIR", (home / "Windows").string());
    write_file(home / "Windows" / "System32" / "kernel32.dll", "");
    write_file(home / "Windows" / "System32" / "msvcrt.dll", "");
    service.control("POST", "/users", {{"email", "admin@ulvara.test"}, {"loginCodeRequired", false}});
  }

  std::string sign_in(const std::string& name) {
    HttpAnswer answer = service.request("POST", "/api/auth/login",
                                        {{"email", name + "@ulvara.test"}, {"password", name + "-password-1"}});
    EXPECT_EQ(answer.status, 200) << answer.text;
    return answer.body.value("accessToken", "");
  }

  json call(const std::string& token, const std::string& method, const std::string& path, const json& body = json::object()) {
    HttpAnswer answer = service.request(method, path, method == "GET" ? json() : body, token);
    EXPECT_TRUE(answer.status >= 200 && answer.status < 300) << method << " " << path << ": " << answer.text;
    return answer.body;
  }

  // Uploads the archive through an upload session, part by part; answers the release id.
  int upload(const std::string& token, int game, const std::string& version, const std::string& archive) {
    json opened = call(token, "POST", fmt::format("/api/publisher/games/{}/uploads", game),
                       {{"name", "build.zip"}, {"size", archive.size()}, {"version", version},
                        {"sha256", testing::sha256_hex(archive)}, {"releaseNotes", ""}, {"executablePath", "star-run.exe"}});
    std::string session = opened.at("uploadSessionId");
    int parts = opened.at("partCount");
    for (int n = 1; n <= parts; ++n) {
      std::string part = archive.substr((n - 1) * kPartBytes, kPartBytes);
      HttpAnswer put = service.send("PUT", fmt::format("/api/publisher/uploads/{}/parts/{}", session, n), part,
                                    "application/octet-stream", token);
      EXPECT_EQ(put.status, 200) << put.text;
      EXPECT_EQ(put.body.value("etag", ""), testing::sha256_hex(part));
    }
    return call(token, "POST", fmt::format("/api/publisher/uploads/{}/complete", session)).at("releaseId");
  }

  // The sample game's program and DLL, with a data file that differs per version.
  std::string build_of(const std::string& data) {
    testing::ZipBuilder zip;
    zip.add_file("star-run.exe", read_file(kStarRun / "star-run.exe"));
    zip.add_file("helper.dll", read_file(kStarRun / "helper.dll"));
    zip.add_file("data/world.bin", data);
    return zip.build();
  }

  // A free game's draft, with its first build, submitted and approved by the administrator.
  int publish(const std::string& publisher, const std::string& admin, const std::string& archive) {
    json draft = {{"title", "Lantern Keep"}, {"genre", "Puzzle"}, {"shortDescription", "Keep the lanterns lit."},
                  {"description", "A puzzle game about light."}, {"priceCents", 0}, {"languages", {"English"}},
                  {"platforms", {"windows"}}, {"logoUrl", ""}, {"screenshots", json::array()},
                  {"requirements", json::object()}, {"contentNotes", ""}, {"archive", nullptr}};
    int game = call(publisher, "POST", "/api/publisher/games", draft).at("game").at("id");
    upload(publisher, game, "1.0.0", archive);
    EXPECT_EQ(call(publisher, "POST", fmt::format("/api/publisher/games/{}/submit", game)).at("status"), "pending_review");
    json reviews = call(admin, "GET", "/api/admin/reviews").at("reviews");
    EXPECT_EQ(reviews.size(), 1u);
    json approved = call(admin, "POST", fmt::format("/api/admin/reviews/{}/decision", game), {{"action", "approved"}, {"note", ""}});
    EXPECT_EQ(approved.at("slug"), "lantern-keep");
    return game;
  }

  // An update release: uploaded, submitted and approved.
  void publish_update(const std::string& publisher, const std::string& admin, int game, const std::string& version,
                      const std::string& archive) {
    int release = upload(publisher, game, version, archive);
    call(publisher, "POST", fmt::format("/api/publisher/releases/{}/submit", release));
    call(admin, "POST", fmt::format("/api/admin/releases/{}/decision", release), {{"action", "approved"}, {"note", "Thanks."}});
  }

  testing::CmdOutcome install(const std::string& player, const std::string& slug, const std::string& version) {
    std::string ticket = call(player, "POST", fmt::format("/api/games/{}/download-ticket", slug)).at("ticket");
    return cmd.run("install_game", {{"slug", slug}, {"title", "Lantern Keep"}, {"version", version}, {"ticket", ticket}});
  }

  testing::TempFolder home;
  DevService service;
  testing::CmdRunner cmd{home.path()};
};

TEST_F(PublishToInstall, ApprovedBuildsInstallForAPlayer) {
  std::string publisher = sign_in("publisher");
  std::string admin = sign_in("admin");
  std::string player = sign_in("player");

  // Larger than one part, so the service puts two parts together.
  std::string world = testing::package_bytes(kPartBytes + (3u << 20), 7);
  int game = publish(publisher, admin, build_of(world));

  // Not the player's until claimed.
  HttpAnswer refused = service.request("POST", "/api/games/lantern-keep/download-ticket", json::object(), player);
  EXPECT_EQ(refused.status, 403) << refused.text;
  call(player, "POST", "/api/store/checkout", {{"slugs", {"lantern-keep"}}, {"checkoutKey", "publish-install-1"}});

  testing::CmdOutcome first = install(player, "lantern-keep", "1.0.0");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  Path folder = cmd.data_folder() / "games" / "lantern-keep" / "1.0.0";
  EXPECT_EQ(json::parse(first.out), (json{{"slug", "lantern-keep"}, {"name", "Lantern Keep"}, {"version", "1.0.0"},
                                          {"installDir", folder.string()},
                                          {"executablePath", (folder / "star-run.exe").string()}}));
  EXPECT_EQ(read_file(folder / "data" / "world.bin"), world);

  // An update release: uploaded, submitted, approved, and installed beside the first version.
  std::string newer = testing::package_bytes(1u << 20, 8);
  publish_update(publisher, admin, game, "1.1.0", build_of(newer));
  testing::CmdOutcome second = install(player, "lantern-keep", "1.1.0");
  ASSERT_EQ(second.exit_code, 0) << second.err;
  Path updated = cmd.data_folder() / "games" / "lantern-keep" / "1.1.0";
  EXPECT_EQ(read_file(updated / "data" / "world.bin"), newer);
  EXPECT_EQ(read_file(folder / "data" / "world.bin"), world);
  json installed = json::parse(read_file(cmd.data_folder() / "installed_games.json"));
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0].at("version"), "1.1.0");
}

// A player keeps the game on another drive through a link: the update goes through the link beside
// the first version, and the uninstall deletes there the version the list records, not the link
// alone; the first version, which the list no longer records, stays with the player's own files
// and folders, and so does the link that leads to them.
TEST_F(PublishToInstall, AGameKeptBehindALinkIsUninstalledWithItsRecordedVersion) {
  std::string publisher = sign_in("publisher");
  std::string admin = sign_in("admin");
  std::string player = sign_in("player");
  int game = publish(publisher, admin, build_of("first"));
  call(player, "POST", "/api/store/checkout", {{"slugs", {"lantern-keep"}}, {"checkoutKey", "behind-a-link"}});
  testing::CmdOutcome first = install(player, "lantern-keep", "1.0.0");
  ASSERT_EQ(first.exit_code, 0) << first.err;

  Path moved = home / "moved";
  Path drive = home / "elsewhere" / "lantern-keep";
  testing::CmdOutcome move =
      cmd.run("move_game_install", {{"slug", "lantern-keep"}, {"version", "1.0.0"}, {"destinationRoot", moved.string()}});
  ASSERT_EQ(move.exit_code, 0) << move.err;
  std::filesystem::create_directories(drive.parent_path());
  std::filesystem::rename(moved / "lantern-keep", drive);
  std::filesystem::create_directory_symlink(drive, moved / "lantern-keep");
  write_file(drive / "notes.txt", "mine");
  write_file(drive / "Saves" / "slot1", "save");  // folders of the user's named as a version could be
  write_file(drive / "2024" / "photo", "photo");

  publish_update(publisher, admin, game, "1.1.0", build_of("second"));
  testing::CmdOutcome second = install(player, "lantern-keep", "1.1.0");
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(json::parse(second.out).at("installDir"), (moved / "lantern-keep" / "1.1.0").string());
  EXPECT_EQ(read_file(drive / "1.1.0" / "data" / "world.bin"), "second");
  EXPECT_EQ(read_file(drive / "1.0.0" / "data" / "world.bin"), "first");

  testing::CmdOutcome uninstalled = cmd.run("uninstall_game", {{"slug", "lantern-keep"}, {"version", "1.1.0"}});
  ASSERT_EQ(uninstalled.exit_code, 0) << uninstalled.err;
  EXPECT_EQ(json::parse(uninstalled.out), json::array());
  EXPECT_EQ(json::parse(read_file(cmd.data_folder() / "installed_games.json")), json::array());
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(drive)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"1.0.0", "2024", "Saves", "notes.txt"}));
  EXPECT_EQ(read_file(drive / "Saves" / "slot1"), "save");
  EXPECT_EQ(read_file(drive / "notes.txt"), "mine");
  EXPECT_EQ(std::filesystem::read_symlink(moved / "lantern-keep"), drive);
}

}  // namespace
}  // namespace ulvara
