/*
 * Picks the window's theme and background colour from a stored choice, the system's preference or
 * a JSON message from elsewhere in the program. Unknown input raises no error but yields no value
 * or the dark theme.
 */
#include "shell/window_theme.h"

#include <nlohmann/json.hpp>

namespace ulvara {

Rgb window_background(WindowTheme theme) {
  return theme == WindowTheme::light ? Rgb{0xf3, 0xf5, 0xef} : Rgb{0x10, 0x12, 0x0f};
}

std::optional<std::string> theme_choice(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  // Matching is exact after the trailing newlines and spaces are gone, so "Dark" gives nothing.
  if (text == "system" || text == "dark" || text == "light") return std::string(text);
  return std::nullopt;
}

AppliedTheme applied_theme(std::string_view message_json) {
  auto message = nlohmann::json::parse(message_json, nullptr, false);
  // Malformed JSON parses to a discarded value, which is not an object either.
  if (!message.is_object()) return {};
  auto text_member = [&message](const char* key) -> std::string {
    auto found = message.find(key);
    return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  AppliedTheme applied;
  std::string theme = text_member("theme");
  if (theme == "dark" || theme == "light") applied.theme = theme == "light" ? WindowTheme::light : WindowTheme::dark;
  applied.choice = theme_choice(text_member("choice"));
  return applied;
}

WindowTheme window_theme_at_start(const std::optional<std::string>& choice, bool system_prefers_light) {
  // With no choice stored, the result is dark even if the system prefers light.
  if (choice == "light" || (choice == "system" && system_prefers_light)) return WindowTheme::light;
  return WindowTheme::dark;
}

}  // namespace ulvara
