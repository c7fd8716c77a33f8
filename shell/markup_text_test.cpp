/*
 * Feeds markup_escaped a table of inputs, from empty text through tags and ready-made entities to
 * multi-byte UTF-8, and compares each result with the exact expected text.
 */
#include "shell/markup_text.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

TEST(MarkupText, EscapesWhatMarkupReadsAndKeepsEveryOtherCharacter) {
  struct Case {
    std::string text, escaped;
  } cases[] = {
      {"", ""},
      {"Star Run", "Star Run"},
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"<b>B</b>", "&lt;b&gt;B&lt;/b&gt;"},
      {"<a href=\"https://evil.example/\">l</a>", "&lt;a href=&quot;https://evil.example/&quot;&gt;l&lt;/a&gt;"},
      {"<img src='file:///etc/x'>", "&lt;img src='file:///etc/x'&gt;"},
      // Already an entity: the reader must show the five characters that were sent.
      {"&amp; &lt; &#39;", "&amp;amp; &amp;lt; &amp;#39;"},
      {"it's \"quoted\"", "it's &quot;quoted&quot;"},
      {"Mond\xC3\xA4ger \xE2\x86\x92 \xF0\x9F\x8E\xAE & <", "Mond\xC3\xA4ger \xE2\x86\x92 \xF0\x9F\x8E\xAE &amp; &lt;"},
      {"a\nb\tc", "a\nb\tc"},
      {"]]>", "]]&gt;"},
  };
  // EXPECT_EQ lets the remaining cases run after a failure, and the input is printed to tell which
  // one failed.
  for (const Case& c : cases) EXPECT_EQ(markup_escaped(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace ulvara
