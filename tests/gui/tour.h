// The tour through every view of the signed-in launcher, as a person takes it: each stop is
// reached by clicking what the window shows, and counts as reached once its view (or dialog) is
// the one shown and none of its lists still says it is loading.
//
//   for (const TourStop& stop : tour_stops()) {
//     if (std::string problem = visit(launcher, stop); !problem.empty()) …
//     launcher.screenshot(stop.name + ".png");
//   }
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/gui/gui_support.h"

namespace ulvara::gui {

struct TourStop {
  std::string name;                 // the screenshot's name, in tour order ("03-game-page")
  std::vector<std::string> clicks;  // CSS selectors clicked in turn
  std::string view;                 // the view shown afterwards
  std::string dialog;               // or the dialog open afterwards
  std::string ready = "";           // a CSS selector of what shows once the stop has settled
};

const std::vector<TourStop>& tour_stops();

// Readies the account the tour signs in with (the publisher, made an administrator as well so
// that every view is shown, owning two games), stores its session in the user's home and
// installs one of the games there.
void prepare_tour(DevService& service, const DesktopUser& user);

// Clicks through to the stop and waits until it has settled; answers what went wrong, or "".
std::string visit(LauncherSession& launcher, const TourStop& stop, std::chrono::milliseconds limit);

// Closes an open dialog with its × button.
void close_dialog(LauncherSession& launcher, const std::string& dialog);

}  // namespace ulvara::gui
