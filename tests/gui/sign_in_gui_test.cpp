// The real launcher signs in against the development service: the sign-in gate filled by
// clicks and typed keys, the application frame for the account, the session kept in the
// credential store (libsecret's file backend) and read again at the next start, and the
// administrator's sign-in code step. Run by scripts/test-gui.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/gui/gui_support.h"

namespace {

using namespace ulvara::gui;

const Account kPlayer{"player@ulvara.test", "player-password-1", "player"};
const Account kAdmin{"admin@ulvara.test", "admin-password-1", "admin"};

const std::string kAppOrigin = "app://ulvara";
const std::string kSignInNotice = "Sign in to continue to ULVARA Launcher.";
// A player sees neither the Publisher nor the Review Queue view.
const json kPlayerNavigation = {"overview", "discover", "downloads"};

// Everything here waits on a machine that may be busy with other builds.
constexpr auto kPageLimit = 90s;

// What the page shows, read in one script: the basis of every wait and of every failure message.
const char* const kPageState = R"JS(
  const byId = (id) => document.getElementById(id);
  const shown = (el) => !!el && !el.hidden && getComputedStyle(el).display !== 'none';
  const shell = document.querySelector('.app-shell');
  return {
    readyState: document.readyState,
    runtimeStatus: byId('runtime-status')?.textContent ?? null,
    gateShown: shown(byId('auth-gate')),
    gateTitle: byId('gate-title')?.textContent ?? null,
    notice: byId('auth-notice')?.textContent ?? null,
    forms: [...document.querySelectorAll('.gate-form')].filter(shown).map((form) => form.id),
    authenticated: document.body?.classList.contains('authenticated') ?? false,
    frameVisible: shown(shell) && getComputedStyle(shell).visibility === 'visible',
    crumb: byId('crumb')?.textContent ?? null,
    activeViews: [...document.querySelectorAll('section.view.active')].map((view) => view.id),
    navigation: [...document.querySelectorAll('.nav-item')].filter(shown).map((item) => item.dataset.view),
    activeNavigation: [...document.querySelectorAll('.nav-item.active')].map((item) => item.dataset.view),
  };)JS";

json page_state(LauncherSession& launcher) { return launcher.script(kPageState); }

// What a wait expects of the page: said in words for the failure message, and checked on the
// page's state.
struct PageExpectation {
  std::string text;
  std::function<bool(const json&)> holds;
};

// Waits until the page meets the expectation; a failure says what was expected and what the
// page showed last.
testing::AssertionResult page_shows(LauncherSession& launcher, const PageExpectation& expected) {
  json state;
  std::string script_error;
  bool reached = wait_until(
      [&] {
        try {
          state = page_state(launcher);
          script_error.clear();
          return expected.holds(state);
        } catch (const std::exception& error) {
          script_error = error.what();  // e.g. while the page is still loading
          return false;
        }
      },
      kPageLimit);
  if (reached) return testing::AssertionSuccess();
  auto failure = testing::AssertionFailure();
  failure << "expected " << expected.text << " within " << kPageLimit.count() << " s; the page shows:\n"
          << state.dump(2);
  if (!script_error.empty()) failure << "\nlast script error: " << script_error;
  return failure << "\nlauncher log: " << (launcher.output() / "launcher.log").string();
}

PageExpectation gate_waiting_for_sign_in(const std::string& notice) {
  return {fmt::format("the sign-in gate: runtimeStatus \"Native desktop connected\", gateShown, forms [login-form], "
                      "gateTitle \"Welcome back.\", notice \"{}\", not authenticated, frame not visible",
                      notice),
          [notice](const json& page) {
            return page.at("runtimeStatus") == "Native desktop connected" && page.at("gateShown") == true &&
                   page.at("forms") == json{"login-form"} && page.at("gateTitle") == "Welcome back." &&
                   page.at("notice") == notice && page.at("authenticated") == false && page.at("frameVisible") == false;
          }};
}

bool frame_on_discover(const json& page) {
  return page.at("authenticated") == true && page.at("gateShown") == false && page.at("frameVisible") == true &&
         page.at("crumb") == "DISCOVER" && page.at("activeViews") == json{"discover"} &&
         page.at("activeNavigation") == json{"discover"};
}
const std::string kFrameOnDiscover =
    "the application frame: authenticated, gate not shown, frame visible, crumb \"DISCOVER\", "
    "activeViews [discover], activeNavigation [discover]";

PageExpectation frame_showing(const json& navigation) {
  return {fmt::format("{}, navigation {}", kFrameOnDiscover, navigation.dump()),
          [navigation](const json& page) { return frame_on_discover(page) && page.at("navigation") == navigation; }};
}

class SignInGui : public testing::Test {
 protected:
  static std::string test_name() { return testing::UnitTest::GetInstance()->current_test_info()->name(); }

  LauncherOptions launcher_run(const std::string& run) {
    return {.output_name = fmt::format("{}/{}", test_name(), run),
            .account_service = service.url(),
            .environment = user.environment()};
  }

  // The account that the stored session belongs to, asked of the service with its access token.
  json account_of_stored_session() {
    json stored = user.stored_session(ULVARA_CMD_PATH);
    if (!stored.is_object() || !stored.contains("accessToken")) return nullptr;
    HttpAnswer me = service.request("GET", "/api/auth/me", nullptr, stored.at("accessToken").get<std::string>());
    return me.status == 200 ? me.body.at("user") : json{{"status", me.status}};
  }

  // Quits through the tray's Quit item and checks the exit code.
  static void quit(LauncherSession& launcher) {
    launcher.tray("quit");
    ASSERT_TRUE(wait_until([&] { return launcher.exit_code().has_value(); }, kPageLimit))
        << "the launcher did not end after Quit";
    EXPECT_EQ(launcher.exit_code(), 0);
  }

  // The account and session requests the service logged (the views' own requests left out).
  std::vector<std::string> session_requests() {
    std::vector<std::string> lines = service.request_lines();
    std::erase_if(lines, [](const std::string& line) { return line.find(" /api/auth/") == std::string::npos; });
    return lines;
  }

  // The session requests from index `from` on, once there are at least `count` of them.
  std::vector<std::string> session_requests_after(size_t from, size_t count) {
    std::vector<std::string> lines;
    wait_until([&] { return (lines = session_requests()).size() >= from + count; }, kPageLimit);
    return {lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end()};
  }

  void expect_no_secret_in_logs(LauncherSession& launcher, const std::vector<std::string>& secrets) {
    std::vector<std::pair<std::string, std::string>> logs{{"launcher output", launcher.log()}};
    if (fs::exists(user.program_logs()))
      for (const auto& file : fs::directory_iterator(user.program_logs()))
        logs.emplace_back(file.path().string(), read_file(file.path()));
    for (const auto& [name, text] : logs)
      for (size_t i = 0; i < secrets.size(); ++i)
        EXPECT_EQ(text.find(secrets[i]), std::string::npos) << "secret number " << i << " appears in " << name;
  }

  fs::path output = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / test_name();
  DevService service{{.folder = output / "devservice"}};
  DesktopUser user{output / "home"};
};

void expect_screenshot_not_blank(LauncherSession& launcher, const std::string& name) {
  fs::path shot = launcher.screenshot(name);
  std::string colours = run_and_read("/usr/bin/convert " + shell_quoted(shot.string()) + " -format %k info:");
  EXPECT_GT(std::atoi(colours.c_str()), 16) << "the screenshot looks blank: " << shot;
}

TEST_F(SignInGui, PlayerSignsInAndTheStoredSessionOpensTheFrameAtTheNextStart) {
  json stored_at_sign_in;
  {
    LauncherSession launcher(launcher_run("sign-in"));
    ASSERT_TRUE(page_shows(launcher, gate_waiting_for_sign_in(kSignInNotice)));
    EXPECT_EQ(user.stored_session(ULVARA_CMD_PATH), nullptr) << "a fresh home starts without a stored session";

    sign_in(launcher, kPlayer);
    ASSERT_TRUE(page_shows(launcher, frame_showing(kPlayerNavigation)));
    EXPECT_EQ(launcher.script(R"JS(return document.querySelector('#login-form [name="email"]').value;)JS"), "")
        << "the sign-in form is cleared";

    // The page reached the service from our origin, then asked for the account's rights with
    // the session it was given; a player gets neither the Publisher nor the Review Queue view.
    EXPECT_EQ(session_requests_after(0, 2), (std::vector<std::string>{
                                                "POST /api/auth/login 200 none " + kAppOrigin,
                                                "GET /api/auth/publisher 200 bearer " + kAppOrigin,
                                            }));
    EXPECT_EQ(page_state(launcher).at("navigation"), kPlayerNavigation) << "once the access check has answered";

    // The session reached the native credential store, and it is the player's.
    stored_at_sign_in = user.stored_session(ULVARA_CMD_PATH);
    ASSERT_TRUE(stored_at_sign_in.is_object()) << "nothing stored: " << stored_at_sign_in.dump();
    EXPECT_TRUE(stored_at_sign_in.at("accessToken").get<std::string>().starts_with("uat_"));
    EXPECT_TRUE(stored_at_sign_in.at("refreshToken").get<std::string>().starts_with("urt_"));
    json account = account_of_stored_session();
    EXPECT_EQ(account.value("email", ""), kPlayer.email) << account.dump();
    EXPECT_EQ(account.value("username", ""), kPlayer.username) << account.dump();

    expect_screenshot_not_blank(launcher, "signed-in.png");
    quit(launcher);
    expect_no_secret_in_logs(
        launcher, {kPlayer.password, stored_at_sign_in.at("accessToken"), stored_at_sign_in.at("refreshToken")});
  }

  // Later starts with the same home: what the service says of the stored session decides.
  enum class StoredAfter { kept, renewed, cleared };
  struct Restart {
    const char* name;
    json service_change;  // a control request body for /expire, or null
    bool frame;           // the frame opens without the gate; else the gate with `notice`
    std::string notice;
    std::vector<std::string> requests;
    StoredAfter store;
  } restarts[] = {
      {"the session as stored",
       nullptr,
       true,
       "",
       {"GET /api/auth/me 200 bearer " + kAppOrigin, "GET /api/auth/publisher 200 bearer " + kAppOrigin},
       StoredAfter::kept},
      {"an expired access token",
       {{"kind", "access"}},
       true,
       "",
       {"GET /api/auth/me 401 bearer " + kAppOrigin, "POST /api/auth/refresh 200 none " + kAppOrigin,
        "GET /api/auth/me 200 bearer " + kAppOrigin, "GET /api/auth/publisher 200 bearer " + kAppOrigin},
       StoredAfter::renewed},
      {"a session the service revoked",
       {{"kind", "all"}},
       false,
       "Please sign in to continue.",
       {"GET /api/auth/me 401 bearer " + kAppOrigin, "POST /api/auth/refresh 401 none " + kAppOrigin},
       StoredAfter::cleared},
  };
  json stored_before = stored_at_sign_in;
  for (const Restart& restart : restarts) {
    SCOPED_TRACE(restart.name);
    if (!restart.service_change.is_null()) {
      ASSERT_EQ(service.control_answer("POST", "/expire", restart.service_change).status, 200);
    }
    size_t logged = session_requests().size();
    LauncherSession launcher(launcher_run(fmt::format("restart-{}", &restart - restarts)));
    if (restart.frame) {
      ASSERT_TRUE(page_shows(launcher, frame_showing(kPlayerNavigation)));
    } else {
      ASSERT_TRUE(page_shows(launcher, gate_waiting_for_sign_in(restart.notice)));
    }
    EXPECT_EQ(session_requests_after(logged, restart.requests.size()), restart.requests);

    json stored = user.stored_session(ULVARA_CMD_PATH);
    if (restart.store == StoredAfter::kept) {
      EXPECT_EQ(stored, stored_before);
    } else if (restart.store == StoredAfter::renewed) {
      ASSERT_TRUE(stored.is_object()) << stored.dump();
      EXPECT_NE(stored.at("accessToken"), stored_before.at("accessToken"));
      EXPECT_NE(stored.at("refreshToken"), stored_before.at("refreshToken"));
      EXPECT_EQ(account_of_stored_session().value("email", ""), kPlayer.email);
    } else {
      EXPECT_EQ(stored, nullptr);
    }
    if (restart.frame) expect_screenshot_not_blank(launcher, "frame-at-start.png");
    quit(launcher);
    stored_before = stored;
  }
}

TEST_F(SignInGui, AdministratorSignsInWithTheCodeFromTheService) {
  LauncherSession launcher(launcher_run("sign-in"));
  ASSERT_TRUE(page_shows(launcher, gate_waiting_for_sign_in(kSignInNotice)));
  sign_in(launcher, kAdmin);
  const std::string code_sent = "We sent a six-digit sign-in code to your email. It expires in 15 minutes.";
  ASSERT_TRUE(page_shows(launcher, {fmt::format("the sign-in code step: forms [login-otp-form], gateTitle "
                                                "\"Verify your sign-in.\", notice \"{}\"",
                                                code_sent),
                                    [&](const json& page) {
                                      return page.at("forms") == json{"login-otp-form"} &&
                                             page.at("gateTitle") == "Verify your sign-in." &&
                                             page.at("notice") == code_sent;
                                    }}));
  EXPECT_EQ(launcher.script(R"JS(
      const form = document.getElementById('login-otp-form');
      return [form.elements.email.value, document.activeElement === form.elements.code];)JS"),
            (json{kAdmin.email, true}))
      << "the code step names the account and waits in the code field";
  EXPECT_EQ(user.stored_session(ULVARA_CMD_PATH), nullptr) << "nothing is stored before the code is confirmed";

  HttpAnswer mail = service.control_answer("GET", "/codes/last?email=admin%40ulvara.test&purpose=login");
  ASSERT_EQ(mail.status, 200) << mail.text;
  type_into(launcher, R"(#login-otp-form [name="code"])", mail.body.at("code").get<std::string>());
  launcher.click(R"(#login-otp-form button[type="submit"])");

  // The Review Queue button appears once the access check has answered.
  ASSERT_TRUE(page_shows(launcher, frame_showing({"overview", "discover", "admin-review", "downloads"})));
  launcher.click("#admin-review-nav");
  ASSERT_TRUE(page_shows(launcher,
                         {"the Review Queue: crumb \"ADMIN REVIEW\", activeViews [admin-review]", [](const json& page) {
                            return page.at("crumb") == "ADMIN REVIEW" && page.at("activeViews") == json{"admin-review"};
                          }}));

  json account = account_of_stored_session();
  EXPECT_EQ(account.value("email", ""), kAdmin.email) << account.dump();
  EXPECT_EQ(account.value("username", ""), kAdmin.username) << account.dump();
  expect_screenshot_not_blank(launcher, "review-queue.png");
  quit(launcher);
}

// The real store's failure reaches the page as a refused call: start-up asks the user to sign
// in, and a sign-in stops before the application opens, keeping what was typed.
TEST_F(SignInGui, AnUnusableCredentialStoreKeepsTheGateClosed) {
  user.break_credential_store();
  LauncherSession launcher(launcher_run("sign-in"));
  ASSERT_TRUE(page_shows(launcher, gate_waiting_for_sign_in("Please sign in to continue.")));
  sign_in(launcher, kPlayer);
  ASSERT_TRUE(
      page_shows(launcher, gate_waiting_for_sign_in("Could not sign in. Check your connection and try again.")));
  EXPECT_EQ(session_requests_after(0, 1), std::vector<std::string>{"POST /api/auth/login 200 none " + kAppOrigin});
  EXPECT_EQ(launcher.script(R"JS(return document.querySelector('#login-form [name="email"]').value;)JS"),
            kPlayer.email);
  quit(launcher);
}

}  // namespace
