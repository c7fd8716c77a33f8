// The real launcher's store against the development service: after sign-in Discover lists the
// seeded catalogue with the service's own images, and a free game goes through the cart and
// the free checkout into the account's games. Run by scripts/test-gui.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/gui/gui_support.h"

namespace {

using namespace ulvara::gui;

const Account kPlayer{"player@ulvara.test", "player-password-1", "player"};
// An upper limit for each wait, not a delay: a wait ends as soon as its condition holds.
constexpr auto kPageLimit = 90s;

// What the store shows, read in one script: the basis of every wait and failure message.
const char* const kStoreState = R"JS(
  const byId = (id) => document.getElementById(id);
  const rows = [...document.querySelectorAll('#discover-games .storefront-row')];
  const first = rows[0];
  const image = first?.querySelector('img');
  return {
    gateReady: byId('runtime-status')?.textContent === 'Native desktop connected' && !byId('login-form')?.hidden,
    crumb: byId('crumb')?.textContent ?? null,
    rows: rows.length,
    firstTitle: first?.querySelector('h2')?.textContent ?? null,
    firstAction: first?.querySelector('button')?.textContent ?? null,
    firstImageShown: !!image && image.complete && image.naturalWidth > 0,
    note: document.querySelector('#discover-games .profile-empty')?.textContent ?? null,
    cartButton: byId('open-cart')?.textContent ?? null,
    claimButton: byId('checkout-free-button')?.textContent ?? null,
    cartNotice: byId('cart-notice')?.textContent ?? null,
  };)JS";

// Polls the store until `holds` accepts its state. `expected` only words the failure message and
// is never checked, so the two have to be changed together. Returning an AssertionResult lets
// ASSERT_TRUE print that message.
testing::AssertionResult store_shows(LauncherSession& launcher, const std::string& expected,
                                     const std::function<bool(const json&)>& holds) {
  json state;
  bool reached = wait_until(
      [&] {
        // The catch covers `holds` as well as the script: a field that is still null makes
        // get<std::string>() throw, which counts as "not yet". If the script itself throws,
        // `state` keeps the last page that was read, and that is what a failure prints.
        try {
          state = launcher.script(kStoreState);
          return holds(state);
        } catch (const std::exception&) {
          return false;  // the page is still loading
        }
      },
      kPageLimit);
  if (reached) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "expected " << expected << " within " << kPageLimit.count()
                                     << " s; the store shows:\n"
                                     << state.dump(2) << "\nlauncher log: " << (launcher.output() / "launcher.log");
}

// Each click is followed by a wait for its effect, because the next click needs what the page
// shows only then: the cart count before the cart is opened, the claim button before it is
// pressed.
TEST(StoreGui, DiscoverListsTheCatalogueAndAFreeGameIsClaimed) {
  fs::path output = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / "store";
  DevService service({.folder = output / "devservice"});
  DesktopUser user(output / "home");
  LauncherSession launcher(
      {.output_name = "store/claim", .account_service = service.url(), .environment = user.environment()});

  ASSERT_TRUE(store_shows(launcher, "the sign-in gate", [](const json& page) { return page.at("gateReady") == true; }));
  sign_in(launcher, kPlayer);
  ASSERT_TRUE(store_shows(launcher, "Discover with the 24 seeded games, Star Run first, its screenshot shown",
                          [](const json& page) {
                            // The count of 24 and Star Run's first place come from the seeded
                            // catalogue, so a change to the seeds has to be matched here. The
                            // image check asks for a natural width above 0, since a broken image
                            // also reports itself complete.
                            return page.at("crumb") == "DISCOVER" && page.at("rows") == 24 &&
                                   page.at("firstTitle") == "Star Run" && page.at("firstAction") == "Add to cart" &&
                                   page.at("firstImageShown") == true;
                          }));

  launcher.click("#discover-games .storefront-row:first-child button");
  // The row's label and the cart's count are awaited together, so both places have to reflect the
  // same click.
  ASSERT_TRUE(store_shows(launcher, "Star Run in the cart", [](const json& page) {
    return page.at("firstAction") == "In cart" && page.at("cartButton") == "Cart (1)";
  }));
  launcher.click("#open-cart");
  ASSERT_TRUE(store_shows(launcher, "the cart with one free game to claim", [](const json& page) {
    return page.at("crumb") == "CART" && page.at("claimButton") == "Claim free games · 1";
  }));
  launcher.click("#checkout-free-button");
  // Only the start of the notice is compared, up to "#ULV-", as the rest of the order number is
  // not known beforehand.
  ASSERT_TRUE(store_shows(launcher, "the completed order", [](const json& page) {
    return page.at("cartNotice").get<std::string>().starts_with(
               "Order completed · 1 free game(s) added to your ULVARA Library. Order #ULV-") &&
           page.at("cartButton") == "Cart (0)";
  }));
  launcher.click("#cart-return-store");
  // The row button pressed at the start now reads "Download", which is how ownership shows. The
  // count stays 24 because an owned game remains listed.
  ASSERT_TRUE(store_shows(launcher, "Star Run owned, offered for download", [](const json& page) {
    return page.at("crumb") == "DISCOVER" && page.at("rows") == 24 && page.at("firstAction") == "Download";
  }));

  // Asks the service itself, so the claim is confirmed by its record and not just by the page. %40
  // is the "@" of the address in a query string.
  json orders = service.control("GET", "/orders?email=player%40ulvara.test").at("orders");
  ASSERT_EQ(orders.size(), 1u) << orders.dump();
  EXPECT_EQ(orders[0].at("claimed"), json{"star-run"});
  launcher.screenshot("discover-owned.png");

  launcher.tray("quit");
  // The exit code has no value while the launcher runs, so it is awaited before it is compared
  // with 0.
  ASSERT_TRUE(wait_until([&] { return launcher.exit_code().has_value(); }, kPageLimit));
  EXPECT_EQ(launcher.exit_code(), 0);
}

}  // namespace
