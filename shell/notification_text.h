// A desktop notification's summary and body as the shell sends them, so that the user reads
// exactly the text the page gave. A server that reads markup lists "body-markup" among its
// capabilities and gets the texts escaped: the standard makes the summary plain text, yet servers
// that read the body's markup often format the summary into the same markup. Any other server
// shows plain text and gets the texts as they are. A server whose capabilities could not be read
// is taken to read markup: an entity shown literally is a lesser fault than an outside link or
// image shown live.
//
//   std::string sent = notification_text(text, capabilities);  // capabilities: nothing when unknown
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvara {

std::string notification_text(std::string_view text, const std::optional<std::vector<std::string>>& server_capabilities);

}  // namespace ulvara
