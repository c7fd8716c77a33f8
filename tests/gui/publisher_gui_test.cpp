// The publisher workspace in the real window: a build archive chosen in the new-game form is
// fingerprinted by the worker (served from the embedded files under the page's policy) and
// uploaded to the development service, which refuses a build that does not match.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/gui/gui_support.h"
#include "tests/support/zip_builder.h"

namespace ulvara::gui {
namespace {

TEST(PublisherGui, ChosenArchiveIsFingerprintedInTheWorkerAndUploaded) {
  fs::path output = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / "publisher";
  DevService service({.folder = output / "devservice"});
  HttpAnswer login = service.request("POST", "/api/auth/login",
                                     {{"email", "publisher@ulvara.test"}, {"password", "publisher-password-1"}});
  ASSERT_EQ(login.status, 200) << login.text;

  // A desktop whose credential store already holds the publisher's session.
  fs::path home = output / "home";
  fs::create_directories(home / ".local/share/keyrings");
  std::vector<std::pair<std::string, std::string>> environment = {
      {"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_DATA_HOME", (home / ".local/share").string()}, {"XDG_CACHE_HOME", (home / ".cache").string()},
      {"SECRET_BACKEND", "file"}, {"SECRET_FILE_TEST_PATH", (home / ".local/share/keyrings/gui.keyring").string()},
      {"SECRET_FILE_TEST_PASSWORD", "gui test keyring password"}};
  std::string store = "env";
  for (const auto& [name, value] : environment) store += " " + name + "=" + shell_quoted(value);
  json session = {{"accessToken", login.body.at("accessToken")}, {"refreshToken", login.body.at("refreshToken")}};
  run_and_read(fmt::format("{} {} set_session_credentials {}", store, shell_quoted(ULVARA_CMD_PATH), shell_quoted(session.dump())));

  testing::ZipBuilder zip;
  zip.add_file("Game/Game.exe", "MZ lantern keep");
  zip.add_file("Game/data.bin", std::string(3 << 20, 'L'));
  fs::path archive = output / "lantern-keep.zip";
  testing::write_file(archive, zip.build());
  std::string digest = run_and_read("sha256sum " + shell_quoted(archive.string())).substr(0, 64);

  LauncherSession launcher({.output_name = "publisher/launcher", .account_service = service.url(), .environment = environment});
  ASSERT_TRUE(wait_until([&] { return launcher.script("return !document.getElementById('publisher-nav').hidden;").get<bool>(); }));
  launcher.click("#publisher-nav");
  launcher.script(R"JS(
    const form = document.getElementById('publisher-game-form');
    const set = (name, value) => { form.elements.namedItem(name).value = value; };
    set('title', 'Lantern Keep'); set('genre', 'Puzzle'); set('shortDescription', 'Keep the lanterns lit.');
    set('description', 'A puzzle game about light.');
    document.getElementById('publisher-zip-input').hidden = false;
    return true;)JS");
  launcher.type("#publisher-zip-input", archive.string());

  auto text_of = [&](const std::string& id) {
    return launcher.script(fmt::format("return document.getElementById('{}').textContent;", id)).get<std::string>();
  };
  std::string ready = fmt::format("lantern-keep.zip · {:.2f} MB · SHA-256 {}… · ready to upload",
                                  static_cast<double>(fs::file_size(archive)) / 1048576, digest.substr(0, 20));
  EXPECT_TRUE(wait_until([&] { return text_of("publisher-zip-meta") == ready; }, 60s)) << text_of("publisher-zip-meta");

  launcher.click("#publisher-game-form button[type=\"submit\"]");
  const std::string saved = "Private game draft and build saved to ULVARA storage.";
  EXPECT_TRUE(wait_until([&] { return text_of("publisher-notice") == saved; }, 60s)) << text_of("publisher-notice");
  EXPECT_EQ(text_of("publisher-upload-progress-label"), "Build uploaded privately · version 1.0.0");
  json uploads = service.control("GET", "/uploads").at("uploads");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].at("status"), "completed");
  EXPECT_EQ(uploads[0].at("sha256"), digest);
  launcher.script("document.getElementById('publisher-zip-input').hidden = true; window.scrollTo(0, 0); return true;");
  launcher.screenshot("publisher.png");
}

}  // namespace
}  // namespace ulvara::gui
