/*
 * Checks notification_text with one title and one body against servers of differing capabilities,
 * then with empty and badly encoded input. Both texts hold markup characters, so a title escaped
 * by mistake or a body escaped for the wrong server makes the comparison fail.
 */
#include "shell/notification_text.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

TEST(NotificationText, SummaryAsItIsBodyEscapedForAServerThatReadsMarkup) {
  const std::string title = "Tom & Jerry <3";
  const std::string text = "Tom & Jerry: Download server returned 409 Conflict: <b>refused</b> \"x\" it's";
  // The apostrophe in "it's" stays as it is even in the escaped form.
  const std::string escaped =
      "Tom &amp; Jerry: Download server returned 409 Conflict: &lt;b&gt;refused&lt;/b&gt; &quot;x&quot; it's";
  using Capabilities = std::optional<std::vector<std::string>>;
  struct Case {
    const char* server;
    Capabilities capabilities;
    std::string sent_body;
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
  // The expected summary is the unchanged title in every case, and the defaulted == of
  // NotificationText compares both fields at once.
  for (const Case& c : cases) EXPECT_EQ(notification_text(title, text, c.capabilities), (NotificationText{title, c.sent_body})) << c.server;
  // Empty input stays empty even on the escaping path.
  EXPECT_EQ(notification_text("", "", Capabilities({"body-markup"})), (NotificationText{"", ""}));
  // The bus carries UTF-8 only.
  EXPECT_EQ(notification_text("caf\xE9 & co", "d\xE9j\xE0 <vu>", Capabilities({"body-markup"})),
            (NotificationText{"caf\xEF\xBF\xBD & co", "d\xEF\xBF\xBDj\xEF\xBF\xBD &lt;vu&gt;"}));
}

}  // namespace
}  // namespace ulvara
