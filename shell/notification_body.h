// The body of a desktop notification as the shell sends it, so that the user reads exactly the
// text the page gave. A server that reads markup in bodies lists "body-markup" among its
// capabilities and gets the text escaped; any other shows the body as plain text and gets it as
// it is. A server whose capabilities could not be read is taken to read markup: an entity shown
// literally is a lesser fault than an outside link or image shown live.
//
//   std::string sent = notification_body(text, capabilities);  // capabilities: nothing when unknown
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvara {

std::string notification_body(std::string_view text, const std::optional<std::vector<std::string>>& server_capabilities);

}  // namespace ulvara
