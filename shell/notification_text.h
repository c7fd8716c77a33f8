// A desktop notification's summary and body as the shell sends them, so that the user reads
// exactly the text the page gave. The summary is plain text for every server and goes as it is.
// A server that reads markup in the body lists "body-markup" among its capabilities and gets the
// body escaped; any other server shows the body as plain text and gets it as it is. A server
// whose capabilities could not be read is taken to read markup: an entity shown literally is a
// lesser fault than an outside link or image shown live. Bytes that are not UTF-8 (which the bus
// refuses) are sent as U+FFFD.
//
//   NotificationText sent = notification_text(title, body, capabilities);  // nothing when unknown
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvara {

struct NotificationText {
  std::string summary;
  std::string body;

  bool operator==(const NotificationText&) const = default;
};

NotificationText notification_text(std::string_view summary, std::string_view body,
                                   const std::optional<std::vector<std::string>>& server_capabilities);

}  // namespace ulvara
