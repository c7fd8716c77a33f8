/*
 * Checks the shell's theme rules without opening a window. Two tests run tables of inputs through
 * the choice and message parsing and compare whole results. The last one reads the page's
 * stylesheet from the source tree, so a colour changed on one side only fails here.
 */
#include "shell/window_theme.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/format.h>

namespace ulvara {
namespace {

TEST(WindowTheme, TheStoredChoiceAndTheSystemDecideDarkUnlessKnownToBeLight) {
  struct Case {
    std::optional<std::string> choice;
    // Matters only when the choice is "system": with no choice, a light system still gives dark.
    bool system_prefers_light;
    WindowTheme theme;
  } cases[] = {
      {std::nullopt, false, WindowTheme::dark}, {std::nullopt, true, WindowTheme::dark},
      {"system", false, WindowTheme::dark},     {"system", true, WindowTheme::light},
      {"dark", true, WindowTheme::dark},        {"light", false, WindowTheme::light},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window_theme_at_start(c.choice, c.system_prefers_light), c.theme)
        << c.choice.value_or("none") << " " << c.system_prefers_light;
  // A trailing newline is dropped before matching, but case is not folded.
  EXPECT_EQ(theme_choice("light\n"), "light");
  EXPECT_EQ(theme_choice("LIGHT"), std::nullopt);
  EXPECT_EQ(theme_choice(""), std::nullopt);
}

TEST(WindowTheme, TheAppliedThemeAsThePageReportsIt) {
  struct Case {
    const char* message;
    // Each member is judged alone: a null choice leaves a "light" theme standing, and a wrong type
    // such as 7 gives nothing instead of throwing.
    AppliedTheme applied;
  } cases[] = {
      {R"({"theme":"light","choice":"system"})", {WindowTheme::light, "system"}},
      {R"({"theme":"dark","choice":"dark"})", {WindowTheme::dark, "dark"}},
      // No theme applied yet, or storage that kept no choice.
      {R"({"theme":null,"choice":null})", {}},
      {R"({"theme":"light","choice":null})", {WindowTheme::light, std::nullopt}},
      {R"({"theme":7,"choice":["dark"]})", {}},
      {R"({"theme":"sepia","choice":"sepia"})", {}},
      {R"({})", {}},
      {"[]", {}},
      {"not json", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(applied_theme(c.message), c.applied) << c.message;
}

// The window must not flash a colour the page does not paint: the same as the page's own.
TEST(WindowTheme, BackgroundsAreThePagesThemeBackgrounds) {
  std::ifstream file(std::string(ULVARA_SOURCE_DIR) + "/ui/style/tokens.css");
  std::stringstream css;
  css << file.rdbuf();
  std::string text = css.str();
  // Takes the first six-digit `--bg` at or after the marker. A missing file or marker gives "",
  // which equals no formatted colour, so the test fails.
  auto bg_after = [&](const std::string& marker) {
    size_t from = text.find(marker);
    std::smatch found;
    std::string rest = from == std::string::npos ? "" : text.substr(from);
    return std::regex_search(rest, found, std::regex(R"(--bg:\s*(#[0-9a-fA-F]{6}))")) ? found[1].str() : "";
  };
  // Two lower-case digits per channel, so {16, 10, 255} gives "#100aff"; the stylesheet's digits
  // must be lower case too, since the strings are compared exactly.
  auto hex = [](Rgb colour) { return fmt::format("#{:02x}{:02x}{:02x}", colour.red, colour.green, colour.blue); };
  // ":root" also begins the light selector, so the dark block has to come first in the stylesheet.
  EXPECT_EQ(hex(window_background(WindowTheme::dark)), bg_after(":root"));
  EXPECT_EQ(hex(window_background(WindowTheme::light)), bg_after(":root[data-theme=\"light\"]"));
}

}  // namespace
}  // namespace ulvara
