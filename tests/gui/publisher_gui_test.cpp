// A publisher's build from the real window to a player's installation: the archive chosen in the
// new-game form is fingerprinted by the worker (served from the embedded files under the page's
// policy), uploaded to the development service and sent for review through the submit dialog; an
// administrator approves it, a second account claims the game, and `ulvara-cmd install_game`
// installs exactly the uploaded files.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/gui/gui_support.h"
#include "tests/support/zip_builder.h"

namespace ulvara::gui {
namespace {

// The built sample supplies star-run.exe and helper.dll for the archive and is read again at the
// end to compare the installed program, so it has to be built before this test runs.
const fs::path kStarRun = fs::path(ULVARA_BUILD_DIR) / "sample-games" / "star-run" / "1.0.0" / "stage";

// Each stage feeds the next: the login's tokens open the window already signed in, the upload's
// game_id is what the administrator decides on, and the slug from that decision is what the player
// claims and installs. ASSERT guards results that later steps read; EXPECT lets the test go on and
// gather further failures.
TEST(PublisherGui, BuildUploadedInTheWindowInstallsForAPlayerOnceApproved) {
  fs::path output = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / "publisher";
  DevService service({.folder = output / "devservice"});
  HttpAnswer login = service.request("POST", "/api/auth/login",
                                     {{"email", "publisher@ulvara.test"}, {"password", "publisher-password-1"}});
  ASSERT_EQ(login.status, 200) << login.text;

  // A desktop whose credential store already holds the publisher's session.
  fs::path home = output / "home";
  fs::create_directories(home / ".local/share/keyrings");
  // The same list goes to the one-off command below and to the launcher. Both have to see the same
  // keyring file and password, or the window would not find the session that the command stored.
  std::vector<std::pair<std::string, std::string>> environment = {
      {"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_DATA_HOME", (home / ".local/share").string()}, {"XDG_CACHE_HOME", (home / ".cache").string()},
      {"SECRET_BACKEND", "file"}, {"SECRET_FILE_TEST_PATH", (home / ".local/share/keyrings/gui.keyring").string()},
      {"SECRET_FILE_TEST_PASSWORD", "gui test keyring password"}};
  std::string store = "env";
  // Quoting matters here: the keyring password contains spaces, and unquoted the shell would split
  // it after "gui", leaving env to run "test" as its program.
  for (const auto& [name, value] : environment) store += " " + name + "=" + shell_quoted(value);
  json session = {{"accessToken", login.body.at("accessToken")}, {"refreshToken", login.body.at("refreshToken")}};
  run_and_read(fmt::format("{} {} set_session_credentials {}", store, shell_quoted(ULVARA_CMD_PATH), shell_quoted(session.dump())));

  // A real Windows program (with its DLL), so that the installer's checks pass.
  const std::string world = testing::package_bytes(1u << 20, 7);
  testing::ZipBuilder zip;
  zip.add_file("star-run.exe", read_file(kStarRun / "star-run.exe"));
  zip.add_file("helper.dll", read_file(kStarRun / "helper.dll"));
  // This file sits in a subfolder, so its comparison at the end also covers a folder inside the
  // archive. Its bytes stay in `world` for that.
  zip.add_file("data/world.bin", world);
  fs::path archive = output / "lantern-keep.zip";
  testing::write_file(archive, zip.build());
  // sha256sum prints 64 hex digits and then the file name; the cut keeps the digits. The page's
  // and the service's fingerprints are thus checked against a value neither of them computed.
  std::string digest = run_and_read("sha256sum " + shell_quoted(archive.string())).substr(0, 64);

  LauncherSession launcher({.output_name = "publisher/launcher", .account_service = service.url(), .environment = environment});
  ASSERT_TRUE(wait_until([&] { return launcher.script("return !document.getElementById('publisher-nav').hidden;").get<bool>(); }));
  launcher.click("#publisher-nav");
  // Assigning `value` from a script fires no input or change event, so the page has to read these
  // fields when the form is submitted. The file input is shown for the typing that follows and
  // hidden again before the screenshot.
  launcher.script(R"JS(
    const form = document.getElementById('publisher-game-form');
    const set = (name, value) => { form.elements.namedItem(name).value = value; };
    set('title', 'Lantern Keep'); set('genre', 'Puzzle'); set('shortDescription', 'Keep the lanterns lit.');
    set('description', 'A puzzle game about light.');
    document.getElementById('publisher-zip-input').hidden = false;
    return true;)JS");
  launcher.type("#publisher-zip-input", archive.string());

  // Reads the page anew at each call, so a failure message shows the text as it is after the wait
  // has run out, not as it was when the wait began.
  auto text_of = [&](const std::string& id) {
    return launcher.script(fmt::format("return document.getElementById('{}').textContent;", id)).get<std::string>();
  };
  // The size is the byte count divided by 1048576, to one decimal: 1572864 bytes would read "1.5
  // MB". Only the first 20 of the 64 digits are shown. The text is compared whole, so it can match
  // only once the fingerprint is there.
  std::string ready = fmt::format("lantern-keep.zip · {:.1f} MB · SHA-256 {}… · ready to upload",
                                  static_cast<double>(fs::file_size(archive)) / 1048576, digest.substr(0, 20));
  EXPECT_TRUE(wait_until([&] { return text_of("publisher-zip-meta") == ready; }, 60s)) << text_of("publisher-zip-meta");

  launcher.click("#publisher-game-form button[type=\"submit\"]");
  const std::string saved = "Private game draft and build saved to ULVARA storage.";
  EXPECT_TRUE(wait_until([&] { return text_of("publisher-notice") == saved; }, 60s)) << text_of("publisher-notice");
  // Read once without a wait, so the label has to be final by the time the saved notice shows.
  EXPECT_EQ(text_of("publisher-upload-progress-label"), "Build uploaded privately · version 1.0.0");
  json uploads = service.control("GET", "/uploads").at("uploads");
  // Later lines index uploads[0], for its status, its digest and the game to approve, so anything
  // but one upload ends the test here.
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].at("status"), "completed");
  EXPECT_EQ(uploads[0].at("sha256"), digest);
  launcher.script("document.getElementById('publisher-zip-input').hidden = true; window.scrollTo(0, 0); return true;");
  launcher.screenshot("publisher.png");

  // Sent for review through the page's dialog.
  launcher.click(".publisher-game-actions button");
  ASSERT_TRUE(wait_until([&] { return launcher.script("return document.getElementById('submit-review-dialog').open;").get<bool>(); }));
  launcher.click("#confirm-review-submit");
  // While no status element exists the script yields '' instead of null, which get<std::string>()
  // would answer with an exception.
  EXPECT_TRUE(wait_until([&] {
    return launcher.script("return document.querySelector('.publisher-status')?.textContent ?? '';").get<std::string>() ==
           "PENDING REVIEW";
  }, 30s)) << text_of("publisher-notice");

  // Without the code step, the administrator's password login can answer with an access token at
  // once, which token_of relies on.
  service.control("POST", "/users", {{"email", "admin@ulvara.test"}, {"loginCodeRequired", false}});
  auto token_of = [&](const std::string& name) {
    HttpAnswer answer = service.request("POST", "/api/auth/login", {{"email", name + "@ulvara.test"}, {"password", name + "-password-1"}});
    EXPECT_EQ(answer.status, 200) << answer.text;
    return answer.body.value("accessToken", "");
  };
  // dump() writes a numeric id as bare digits, which fits the path; a string id would bring its
  // quotes along.
  HttpAnswer approved = service.request("POST", fmt::format("/api/admin/reviews/{}/decision", uploads[0].at("game_id").dump()),
                                        {{"action", "approved"}, {"note", ""}}, token_of("admin"));
  ASSERT_EQ(approved.status, 200) << approved.text;
  std::string slug = approved.body.at("slug");

  // Another account claims the game and installs it on its own desktop.
  std::string player = token_of("player");
  HttpAnswer claimed = service.request("POST", "/api/store/checkout", {{"slugs", {slug}}, {"checkoutKey", "publisher-gui"}}, player);
  ASSERT_EQ(claimed.status, 200) << claimed.text;
  HttpAnswer ticket = service.request("POST", fmt::format("/api/games/{}/download-ticket", slug), json::object(), player);
  ASSERT_EQ(ticket.status, 200) << ticket.text;
  fs::path player_home = output / "player";
  // Cleared first, so that files installed by an earlier run cannot satisfy the checks below.
  fs::remove_all(player_home);
  // Two empty files under the folder that WINDIR names below. As they hold nothing, only their
  // presence can count for the installation.
  testing::write_file(player_home / "Windows/System32/kernel32.dll", "");
  testing::write_file(player_home / "Windows/System32/msvcrt.dll", "");
  json install = {{"slug", slug}, {"title", "Lantern Keep"}, {"version", "1.0.0"}, {"ticket", ticket.body.at("ticket")}};
  // A quoted home followed by /.local/share is still one shell word. 2>&1 puts error output into
  // `answer`, so a failure message can show it; it also means that anything printed beside the
  // JSON makes the parse fail.
  std::string answer = run_and_read(fmt::format(
      "env HOME={0} XDG_DATA_HOME={0}/.local/share XDG_CONFIG_HOME={0}/.config XDG_CACHE_HOME={0}/.cache WINDIR={0}/Windows "
      "ULVARA_ACCOUNT_SERVICE_URL={1} {2} install_game {3} 2>&1",
      shell_quoted(player_home.string()), shell_quoted(service.url()), shell_quoted(ULVARA_CMD_PATH), shell_quoted(install.dump())));
  // With exceptions turned off, unreadable output gives a discarded value, and the assertion can
  // print the raw text instead of ending in a parse error.
  json installed = json::parse(answer, nullptr, false);
  ASSERT_FALSE(installed.is_discarded()) << answer;
  ASSERT_TRUE(installed.contains("installDir")) << answer;
  fs::path folder = installed.at("installDir").get<std::string>();
  EXPECT_EQ(folder, player_home / ".local/share/com.ulvara.launcher/games" / slug / "1.0.0");
  EXPECT_EQ(installed.at("version"), "1.0.0");
  EXPECT_EQ(installed.at("executablePath"), (folder / "star-run.exe").string());
  EXPECT_EQ(read_file(folder / "data/world.bin"), world);
  EXPECT_EQ(read_file(folder / "star-run.exe"), read_file(kStarRun / "star-run.exe"));
}

}  // namespace
}  // namespace ulvara::gui
