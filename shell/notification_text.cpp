/*
 * Turns both texts into valid UTF-8 and escapes only the body, when the server's list calls for
 * it.
 */
#include "shell/notification_text.h"

#include <algorithm>

#include "platform/utf8.h"
#include "shell/markup_text.h"

namespace ulvara {

NotificationText notification_text(std::string_view summary, std::string_view body,
                                   const std::optional<std::vector<std::string>>& server_capabilities) {
  // The empty optional is tested first, since dereferencing it would be undefined; an empty list
  // yields plain text.
  bool reads_markup = !server_capabilities || std::ranges::find(*server_capabilities, "body-markup") !=
                                                  server_capabilities->end();
  std::string plain_body = utf8_lossy(body);
  return {utf8_lossy(summary), reads_markup ? markup_escaped(plain_body) : plain_body};
}

}  // namespace ulvara
