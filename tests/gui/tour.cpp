/*
 * Walks the launcher through its main views and one dialog, and tells when each has finished
 * loading. The stops are plain data: what to click, which view or dialog should follow, and what
 * else must be present. The account, its games and an installed program have to be prepared before
 * the launcher starts, since it opens with the session stored there. Each visit builds on the page
 * the previous one left, so the stops are taken in order.
 */
#include "tests/gui/tour.h"

#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

namespace ulvara::gui {

// Order matters. The game page is opened from Discover's list, the library menu needs the library
// view before it, and the filter stop first clicks the open menu's summary to close it. The list
// is built at the first call and lives until the program ends, so references to it stay valid.
const std::vector<TourStop>& tour_stops() {
  static const std::vector<TourStop> stops = {
      {"01-overview", {R"(.nav-item[data-view="overview"])"}, "overview", ""},
      {"02-discover", {R"(.nav-item[data-view="discover"])"}, "discover", ""},
      {"03-game-page", {"#discover-games .storefront-row"}, "game-detail", ""},
      {"04-cart", {"#open-cart"}, "cart", ""},
      {"05-library", {"#open-library-top"}, "library", ""},
      // The installed game's menu, filled, and the filter popover, each whole in the window.
      {"06-library-menu", {"#library-game-list .library-game-menu summary"}, "library", "", ".library-game-menu[open] .library-dlc-note"},
      {"07-library-filters", {"#library-game-list .library-game-menu[open] summary", "#library-filter-toggle"}, "library", "",
       "#library-filter-popover:not([hidden])"},
      {"08-publisher", {"#publisher-nav"}, "publisher", ""},
      {"09-review-queue", {"#admin-review-nav"}, "admin-review", ""},
      {"10-downloads", {R"(.nav-item[data-view="downloads"])"}, "downloads", ""},
      {"11-profile", {"#profile-shortcut"}, "profile", ""},
      {"12-public-profile", {"#profile-friends .profile-open-button"}, "", "public-profile-dialog"},
      {"13-messages", {R"([data-menu-toggle="friends-menu"])", R"([data-friends-action="messages"])"}, "messages", ""},
      {"14-settings", {".settings-link"}, "settings", ""},
  };
  return stops;
}

void prepare_tour(DevService& service, const DesktopUser& user) {
  // The admin role is added to the publisher's account so that one session can reach both the
  // publisher view and the review queue.
  service.control("POST", "/users", {{"email", "publisher@ulvara.test"}, {"role", "admin"}});
  for (const char* slug : {"star-run", "moon-miner"})
    service.control("POST", "/ownership", {{"email", "publisher@ulvara.test"}, {"slug", slug}, {"owned", true}});
  HttpAnswer signed_in = service.request("POST", "/api/auth/login",
                                         {{"email", "publisher@ulvara.test"}, {"password", "publisher-password-1"}});
  if (signed_in.status != 200) throw std::runtime_error("the tour's sign-in failed: " + signed_in.text);
  user.store_session(ULVARA_CMD_PATH, signed_in.body);
  // Star Run from a folder of the user's, so that its row has a menu.
  fs::path folder = user.home() / "Downloads/star-run";
  fs::create_directories(folder);
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the command below registers it. "MZ" are the bytes a Windows program begins
  // with.
  std::ofstream(folder / "StarRun.exe", std::ios::binary) << "MZ Star Run";
  user.command(ULVARA_CMD_PATH, "register_existing_game",
               {{"slug", "star-run"}, {"title", "Star Run"}, {"version", "1.0.0"}, {"installDir", folder.string()},
                {"executablePath", (folder / "StarRun.exe").string()}});
}

namespace {

// Where the page is: the views shown, whether the stop's dialog is open, and whether a list of
// the stop still shows a loading note (every list's notes end with "…" while it loads) or what
// shows once the stop has settled is still missing.
const char* const kStopState = R"JS(
  const [viewId, dialogId, readySelector] = arguments;
  const scope = document.getElementById(dialogId || viewId);
  const views = [...document.querySelectorAll('section.view.active')].map((view) => view.id);
  const loading = !scope || [...scope.querySelectorAll('.profile-empty')].some((note) => note.textContent.endsWith('…'))
    || (readySelector !== '' && document.querySelector(readySelector) === null);
  return { views, dialogOpen: !!dialogId && scope?.open === true, loading };)JS";

}  // namespace

// Returns an empty string once the stop is shown and loaded, otherwise a message naming the stop.
// The first click that fails ends the visit, as later clicks depend on it.
std::string visit(LauncherSession& launcher, const TourStop& stop, std::chrono::milliseconds limit) {
  for (const std::string& selector : stop.clicks) {
    try {
      launcher.click(selector);
    } catch (const std::exception& error) {
      return fmt::format("{}: cannot click {}: {}", stop.name, selector, error.what());
    }
  }
  json state;
  bool settled = wait_until(
      [&] {
        state = launcher.script(kStopState, {stop.view, stop.dialog, stop.ready});
        // For a view, the list of active views must be exactly that one: ["library"] passes for
        // "library", while two active views do not. For a dialog, only its open state counts,
        // whichever view lies behind it.
        bool there = stop.dialog.empty() ? state.at("views") == json{stop.view} : state.at("dialogOpen") == true;
        return there && state.at("loading") == false;
      },
      limit);
  if (settled) return "";
  return fmt::format("{}: expected {} shown and loaded; the page shows {}", stop.name,
                     stop.dialog.empty() ? "view " + stop.view : "dialog " + stop.dialog, state.dump());
}

// Waits for the dialog to be closed before returning, because an open modal dialog would keep the
// next stop's clicks from the page behind it.
void close_dialog(LauncherSession& launcher, const std::string& dialog) {
  launcher.click(fmt::format("#{} .dialog-close", dialog));
  wait_until([&] { return launcher.script("return document.getElementById(arguments[0]).open;", {dialog}) == false; });
}

}  // namespace ulvara::gui
