#include "shell/notification_text.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

TEST(NotificationText, EscapedForAServerThatReadsMarkupAsItIsForOneThatShowsPlainText) {
  const std::string text = "Tom & Jerry: Download server returned 409 Conflict: <b>refused</b> \"x\" it's";
  const std::string escaped =
      "Tom &amp; Jerry: Download server returned 409 Conflict: &lt;b&gt;refused&lt;/b&gt; &quot;x&quot; it's";
  using Capabilities = std::optional<std::vector<std::string>>;
  struct Case {
    const char* server;
    Capabilities capabilities;
    std::string sent;
  } cases[] = {
      {"reads markup", Capabilities({"actions", "body", "body-markup"}), escaped},
      {"reads markup, links and images", Capabilities({"body", "body-hyperlinks", "body-images", "body-markup"}),
       escaped},
      // Links and images are markup too: without "body-markup" nothing is read as markup.
      {"lists links but not markup", Capabilities({"body", "body-hyperlinks"}), text},
      {"shows plain text", Capabilities({"body", "icon-static"}), text},
      {"lists nothing", Capabilities(std::vector<std::string>{}), text},
      {"could not be asked", std::nullopt, escaped},
  };
  for (const Case& c : cases) EXPECT_EQ(notification_text(text, c.capabilities), c.sent) << c.server;
  EXPECT_EQ(notification_text("", Capabilities({"body-markup"})), "");
}

}  // namespace
}  // namespace ulvara
