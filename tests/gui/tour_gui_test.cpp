// A tour through every view of the signed-in launcher in the real window, with a screenshot of
// each for a reviewer: build/gui/TourGui.EveryViewOfTheSignedInLauncher/tour/NN-name.png.
// Run by scripts/test-gui.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/gui/gui_support.h"
#include "tests/gui/tour.h"

namespace {

using namespace ulvara::gui;

constexpr auto kStopLimit = 90s;

TEST(TourGui, EveryViewOfTheSignedInLauncher) {
  fs::path output = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / "TourGui.EveryViewOfTheSignedInLauncher";
  DevService service{{.folder = output / "devservice"}};
  DesktopUser user{output / "home"};
  user.store_session(ULVARA_CMD_PATH, tour_session(service));

  LauncherSession launcher({.output_name = "TourGui.EveryViewOfTheSignedInLauncher/tour",
                            .account_service = service.url(),
                            .environment = user.environment()});
  ASSERT_TRUE(wait_until(
      [&] { return launcher.script("return document.body?.classList.contains('authenticated') ?? false;") == true; },
      kStopLimit))
      << "the stored session did not open the launcher; log: " << launcher.log();

  for (const TourStop& stop : tour_stops()) {
    SCOPED_TRACE(stop.name);
    std::string problem = visit(launcher, stop, kStopLimit);
    EXPECT_EQ(problem, "");
    fs::path shot = launcher.screenshot(stop.name + ".png");
    EXPECT_GT(std::atoi(run_and_read("/usr/bin/convert " + shell_quoted(shot.string()) + " -format %k info:").c_str()), 16)
        << "the screenshot looks blank: " << shot;
    if (!stop.dialog.empty()) close_dialog(launcher, stop.dialog);
  }

  launcher.tray("quit");
  ASSERT_TRUE(wait_until([&] { return launcher.exit_code().has_value(); }, kStopLimit)) << "Quit did not end it";
  EXPECT_EQ(launcher.exit_code(), 0);
}

}  // namespace
