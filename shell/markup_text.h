// Text put into something that reads markup (the page's HTML, a notification server's body):
// the characters markup reads are written as entities, so the reader shows exactly the text.
//
//   markup_escaped("Tom & Jerry <3") == "Tom &amp; Jerry &lt;3"
#pragma once

#include <string>
#include <string_view>

namespace ulvara {

// `&`, `<`, `>` and `"` as `&amp;`, `&lt;`, `&gt;` and `&quot;`; everything else as it is. Fit for
// an element's text and for a value in double quotes. The apostrophe stays: it means nothing
// there, and some notification servers show its numeric entity literally.
std::string markup_escaped(std::string_view text);

}  // namespace ulvara
