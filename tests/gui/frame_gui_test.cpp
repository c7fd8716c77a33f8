// The frame in the real window: the launcher's own update against a local HTTPS update service
// (a package signed with the test build's key by Debian's minisign, whose "installer" records
// that it ran), and "Sign out all devices" ending another session of the account. Run by
// scripts/test-gui.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/gui/gui_support.h"

namespace {

using namespace ulvara::gui;

constexpr auto kPageLimit = 90s;
const std::string kFailedDetail =
    "The update could not be completed. Check your connection and try again. If it happens again, share the "
    "diagnostic log.";
const std::string kConfirmText =
    "ULVARA Launcher 0.1.27 is available. Install it now? The Launcher will close while the update is applied and "
    "should reopen automatically.";

// What the frame shows of updates, the question dialog and the gate, read in one script.
const char* const kFrameState = R"JS(
  const text = (id) => document.getElementById(id)?.textContent ?? null;
  return {
    updateStatus: text('update-status'),
    updateDetail: text('update-detail'),
    question: document.getElementById('app-modal')?.open ? text('app-modal-message') : null,
    authenticated: document.body?.classList.contains('authenticated') ?? false,
    notice: text('auth-notice'),
  };)JS";

testing::AssertionResult frame_shows(LauncherSession& launcher, const std::string& what,
                                     const std::function<bool(const json&)>& holds) {
  json state;
  bool reached = wait_until(
      [&] {
        try {
          state = launcher.script(kFrameState);
          return holds(state);
        } catch (const std::exception&) {
          return false;  // the page is still loading
        }
      },
      kPageLimit);
  if (reached) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "expected " << what << "; the page shows:\n"
                                     << state.dump(2) << "\nlauncher log: " << launcher.log();
}

class FrameGui : public testing::Test {
 protected:
  static std::string test_name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

  void SetUp() override {
    fs::remove_all(home);
    fs::create_directories(home / ".local/share/keyrings");
  }

  // A fresh home of its own; the credential store in a file there (no keyring daemon under Xvfb).
  LauncherOptions launcher_run(const std::string& run, std::vector<std::pair<std::string, std::string>> extra = {}) {
    std::vector<std::pair<std::string, std::string>> environment{
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"SECRET_BACKEND", "file"},
        {"SECRET_FILE_TEST_PATH", (home / ".local/share/keyrings/ulvara-gui-test.keyring").string()},
        {"SECRET_FILE_TEST_PASSWORD", "gui test keyring password"},
    };
    environment.insert(environment.end(), extra.begin(), extra.end());
    return {.output_name = fmt::format("{}/{}", test_name(), run), .account_service = accounts.url(),
            .environment = environment};
  }

  fs::path output = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / test_name();
  fs::path home = output / "home";
  DevService accounts{{.folder = output / "accounts"}};
};

// The update service with one release: a package whose "installer" writes its arguments to
// `record`, signed by the test build's own key.
class UpdateService {
 public:
  UpdateService(const fs::path& folder, const fs::path& record)
      : service_({.https = true, .folder = folder}), package_(folder / "data" / "updates" / "launcher-0.1.27") {
    fs::create_directories(package_.parent_path());
    bytes_ = "#!/bin/sh\nprintf '%s' \"$*\" > " + shell_quoted(record.string()) + "\n" + std::string(200000, '#') + "\n";
  }

  // Signs the package, then serves `served` (the package itself unless given) in its place.
  void publish(const std::optional<std::string>& served = std::nullopt) {
    write(bytes_);
    std::string key = fs::path(ULVARA_TEST_UPDATE_KEY_DIR) / "key.sec";
    std::string signature = package_.string() + ".minisig";
    std::string command = fmt::format("minisign -S -s {} -t {} -x {} -m {} 2>&1 && echo signed", shell_quoted(key),
                                      shell_quoted("ulvara-launcher 0.1.27"), shell_quoted(signature),
                                      shell_quoted(package_.string()));
    std::string output = run_and_read(command);
    if (output.find("signed") == std::string::npos) throw std::runtime_error("minisign failed: " + output);
    if (served) write(*served);
    service_.control("POST", "/updates",
                     {{"version", "0.1.27"}, {"notes", "A calmer tray."}, {"file", package_.filename().string()}});
  }

  const std::string& package() const { return bytes_; }
  std::vector<std::pair<std::string, std::string>> environment() const {
    return {{"ULVARA_UPDATE_SERVICE_URL", service_.url()}, {"ULVARA_TEST_CA_FILE", service_.ca_file().string()}};
  }

 private:
  void write(const std::string& bytes) { std::ofstream(package_, std::ios::binary | std::ios::trunc) << bytes; }

  DevService service_;
  fs::path package_;
  std::string bytes_;
};

bool asks_to_install(const json& page) { return page.at("question") == kConfirmText; }

TEST_F(FrameGui, OnlyAVerifiedUpdateStartsItsInstaller) {
  if (std::string(ULVARA_TEST_UPDATE_KEY_DIR).empty()) GTEST_SKIP() << "this build carries no test update key";
  fs::path record = output / "installer-ran";
  fs::remove(record);
  UpdateService updates(output / "updates", record);
  // Wherever the application-data folder lies in this home.
  auto installers = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(home))
      if (entry.path().filename() == "ulvara-launcher-0.1.27-installer") found.push_back(entry.path());
    return found;
  };

  // A package changed after signing: the start-up check finds the update and asks before
  // installing, even over the sign-in gate; the download is refused with the page's text.
  std::string tampered = updates.package();
  tampered[20] = 'X';
  updates.publish(tampered);
  LauncherSession launcher(launcher_run("update", updates.environment()));
  ASSERT_TRUE(frame_shows(launcher, "the update question", asks_to_install));
  EXPECT_EQ(launcher.script(kFrameState).at("updateStatus"), "Update available · 0.1.27");
  launcher.click("#app-modal-ok");
  ASSERT_TRUE(frame_shows(launcher, "\"Update failed\"", [](const json& page) {
    return page.at("updateStatus") == "Update failed" && page.at("updateDetail") == kFailedDetail;
  }));
  EXPECT_TRUE(launcher.running());
  EXPECT_FALSE(fs::exists(record)) << "the tampered installer ran";
  EXPECT_TRUE(installers().empty()) << "the tampered package was kept as an installer";
  EXPECT_NE(launcher.log().find("The update signature does not match the downloaded package."), std::string::npos)
      << launcher.log();

  // The same release signed as served: "Check for updates ↻" installs it and the launcher ends.
  updates.publish();
  launcher.script("document.getElementById('check-updates-button').click(); return 0;");
  ASSERT_TRUE(frame_shows(launcher, "the update question", asks_to_install));
  launcher.click("#app-modal-ok");
  ASSERT_TRUE(wait_until([&] { return launcher.exit_code().has_value(); }, kPageLimit)) << launcher.log();
  EXPECT_EQ(launcher.exit_code(), 0);
  ASSERT_TRUE(wait_until([&] { return fs::exists(record); }, 20s)) << "the installer did not run";
  EXPECT_EQ(read_file(record), "--passive");
  auto saved = installers();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(read_file(saved[0]) == updates.package()) << "the installer is not the signed package: " << saved[0];
}

TEST_F(FrameGui, SignOutAllDevicesEndsAnotherSessionsRenewal) {
  HttpAnswer other = accounts.request("POST", "/api/auth/login",
                                      {{"email", "player@ulvara.test"}, {"password", "player-password-1"}});
  ASSERT_EQ(other.status, 200) << other.text;

  LauncherSession launcher(launcher_run("revoke"));
  ASSERT_TRUE(frame_shows(launcher, "the sign-in gate", [](const json& page) {
    return page.at("notice") == "Sign in to continue to ULVARA Launcher.";
  }));
  launcher.click(R"(#login-form [name="email"])");
  launcher.type(R"(#login-form [name="email"])", "player@ulvara.test");
  launcher.click(R"(#login-form [name="password"])");
  launcher.type(R"(#login-form [name="password"])", "player-password-1");
  launcher.click(R"(#login-form button[type="submit"])");
  ASSERT_TRUE(frame_shows(launcher, "the application", [](const json& page) { return page.at("authenticated") == true; }));

  launcher.click(R"(.settings-link)");
  launcher.click("#revoke-all-sessions-button");
  ASSERT_TRUE(frame_shows(launcher, "the question", [](const json& page) {
    return page.at("question") == "Sign out ULVARA on every device? You will need to sign in again.";
  }));
  launcher.click("#app-modal-ok");
  ASSERT_TRUE(frame_shows(launcher, "the gate after revoking", [](const json& page) {
    return page.at("authenticated") == false && page.at("notice") == "All sessions were revoked. Sign in again.";
  }));

  HttpAnswer renewal =
      accounts.request("POST", "/api/auth/refresh", {{"refreshToken", other.body.at("refreshToken")}});
  EXPECT_EQ(renewal.status, 401) << renewal.text;
  HttpAnswer me = accounts.request("GET", "/api/auth/me", nullptr, other.body.at("accessToken").get<std::string>());
  EXPECT_EQ(me.status, 401);
}

}  // namespace
