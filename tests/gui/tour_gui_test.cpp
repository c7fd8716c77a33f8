// A tour through every view of the signed-in launcher in the real window, in both themes at the
// window's first size and at its smallest, with a screenshot of each for a reviewer:
// build/gui/TourGui.EveryViewOfTheSignedInLauncher/tour/<theme>-<width>x<height>/NN-name.png.
// Run by scripts/test-gui.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "tests/gui/gui_support.h"
#include "tests/gui/tour.h"
#include "tests/gui/x_window.h"

namespace {

using namespace ulvara::gui;

// Bounds each wait separately, not the tour as a whole: sign-in, a single stop's settling and the
// exit may each take this long.
constexpr auto kStopLimit = 90s;

TEST(TourGui, EveryViewOfTheSignedInLauncher) {
  fs::path output = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / "TourGui.EveryViewOfTheSignedInLauncher";
  DevService service{{.folder = output / "devservice"}};
  DesktopUser user{output / "home"};
  prepare_tour(service, user);

  LauncherSession launcher({.output_name = "TourGui.EveryViewOfTheSignedInLauncher/tour",
                            .account_service = service.url(),
                            .environment = user.environment()});
  ASSERT_TRUE(wait_until(
      [&] { return launcher.script("return document.body?.classList.contains('authenticated') ?? false;") == true; },
      kStopLimit))
      << "the stored session did not open the launcher; log: " << launcher.log();

  XWindowProbe x;
  XWindowProbe::WindowId window = x.find("ULVARA Launcher");
  ASSERT_NE(window, 0u);
  struct Size {
    int width, height;
  } sizes[] = {{1360, 860}, {960, 640}};
  for (const Size& size : sizes) {
    x.resize(window, size.width, size.height);
    // The resize only tells the X server; the page hears of it later. Waiting for its inner size
    // keeps the first screenshots from showing the old layout.
    ASSERT_TRUE(wait_until([&] {
      return launcher.script("return [innerWidth, innerHeight];") == json{size.width, size.height};
    })) << launcher.script("return [innerWidth, innerHeight];");
    for (const char* theme : {"dark", "light"}) {
      // As chosen in Settings.
      launcher.script(R"JS(
          const select = document.getElementById('theme-select');
          select.value = arguments[0];
          select.dispatchEvent(new Event('change'));
          return 0;)JS",
                      {theme});
      // Assigning select.value fires no event, so the script dispatches change itself. The theme
      // is read without waiting: the page's handler has to have applied it already.
      ASSERT_EQ(launcher.script("return document.documentElement.dataset.theme;"), theme);
      std::string folder = fmt::format("{}-{}x{}", theme, size.width, size.height);
      fs::create_directories(launcher.output() / folder);
      for (const TourStop& stop : tour_stops()) {
        SCOPED_TRACE(folder + "/" + stop.name);
        std::string problem = visit(launcher, stop, kStopLimit);
        // Not an ASSERT: a stop that fails still gets its screenshot, and the tour goes on.
        EXPECT_EQ(problem, "");
        fs::path shot = launcher.screenshot(folder + "/" + stop.name + ".png");
        // %k is ImageMagick's count of distinct colours, so 16 fail and 17 pass. Empty output
        // becomes 0 in atoi, so a convert that prints nothing fails as well.
        EXPECT_GT(std::atoi(run_and_read("/usr/bin/convert " + shell_quoted(shot.string()) + " -format %k info:").c_str()), 16)
            << "the screenshot looks blank: " << shot;
        if (!stop.dialog.empty()) close_dialog(launcher, stop.dialog);
      }
    }
  }

  // Ends the launcher by its own tray command, so that the exit code tells of an orderly shutdown.
  launcher.tray("quit");
  ASSERT_TRUE(wait_until([&] { return launcher.exit_code().has_value(); }, kStopLimit)) << "Quit did not end it";
  EXPECT_EQ(launcher.exit_code(), 0);
}

}  // namespace
