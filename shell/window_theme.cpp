#include "shell/window_theme.h"

namespace ulvara {

Rgb window_background(WindowTheme theme) {
  return theme == WindowTheme::light ? Rgb{0xf3, 0xf5, 0xef} : Rgb{0x10, 0x12, 0x0f};
}

std::optional<std::string> theme_choice(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (text == "system" || text == "dark" || text == "light") return std::string(text);
  return std::nullopt;
}

WindowTheme window_theme_at_start(const std::optional<std::string>& choice, bool system_prefers_light) {
  if (choice == "light" || (choice == "system" && system_prefers_light)) return WindowTheme::light;
  return WindowTheme::dark;
}

}  // namespace ulvara
