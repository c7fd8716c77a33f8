#include "shell/notification_text.h"

#include <algorithm>

#include "shell/markup_text.h"

namespace ulvara {

std::string notification_text(std::string_view text, const std::optional<std::vector<std::string>>& server_capabilities) {
  bool reads_markup = !server_capabilities || std::ranges::find(*server_capabilities, "body-markup") !=
                                                  server_capabilities->end();
  return reads_markup ? markup_escaped(text) : std::string(text);
}

}  // namespace ulvara
