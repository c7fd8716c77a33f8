// The window's colour before the page paints: the page's theme background, so that a start shows
// no white window. The page's theme comes from its own stored choice, which the shell learns
// when the page applies a theme and keeps for the next start; without one the window is dark.
//
//   WindowTheme theme = window_theme_at_start(recorded_choice, system_prefers_light);
//   Rgb colour = window_background(theme);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulvara {

enum class WindowTheme { dark, light };

struct Rgb {
  uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

// The page's `--bg` of each theme (ui/style/tokens.css).
Rgb window_background(WindowTheme theme);

// The page's stored choice as the shell keeps it: "system", "dark" or "light"; anything else is
// no choice.
std::optional<std::string> theme_choice(std::string_view text);

// What the page reports when it applies a theme: `{"theme": "dark"|"light"|null, "choice": …}`.
// Anything else in either member (null when no theme is applied yet, or when storage kept no
// choice) is nothing.
struct AppliedTheme {
  std::optional<WindowTheme> theme;
  std::optional<std::string> choice;
  bool operator==(const AppliedTheme&) const = default;
};
AppliedTheme applied_theme(std::string_view message_json);

// The theme the page will show: its choice, with "system" following the system's preference;
// dark when the choice is not known.
WindowTheme window_theme_at_start(const std::optional<std::string>& choice, bool system_prefers_light);

}  // namespace ulvara
