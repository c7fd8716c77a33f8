// The launcher's first start in a home without data and cache folders, as most desktops start
// programs (umask 022): every folder it makes for itself, its web view's storage and cache
// included, is the user's alone. Run by scripts/test-gui.
#include <gtest/gtest.h>

#include "tests/gui/gui_support.h"
#include "tests/support/folder_modes.h"

namespace {

using namespace ulvara::gui;

TEST(PrivateFoldersGui, AFirstStartMakesItsOwnFoldersTheUsersAlone) {
  ulvara::testing::ScopedUmask usual(022);  // WebKitWebDriver and the launcher inherit it
  fs::path output = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / "private-folders";
  fs::path home = output / "home";
  fs::remove_all(home);
  auto environment = private_home_environment(home);
  environment.emplace_back("ULVARA_UPDATE_SERVICE_URL", "https://127.0.0.1:1");
  ASSERT_FALSE(fs::exists(home / "data"));
  ASSERT_FALSE(fs::exists(home / "cache"));
  DevService service({.folder = output / "devservice"});
  LauncherSession launcher(
      {.output_name = "private-folders/launcher", .account_service = service.url(), .environment = environment});
  ASSERT_TRUE(wait_until([&] { return launcher.script("return document.readyState;") == "complete"; }));
  EXPECT_EQ(launcher.script(R"JS(
      localStorage.setItem('ulvara-gui-test', 'kept'); return localStorage.getItem('ulvara-gui-test');)JS"),
            "kept");

  const fs::path data = home / "data" / "com.ulvara.launcher", cache = home / "cache" / "com.ulvara.launcher";
  for (const fs::path& folder : {home / "data", data, data / "logs", data / "tray", data / "webview", home / "cache",
                                 cache, cache / "webview"})
    EXPECT_EQ(ulvara::testing::mode_of(folder), "700") << folder;
}

}  // namespace
