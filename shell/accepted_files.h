// The name a file chooser shows for what a page's file field accepts (its media types, or
// extensions such as ".zip"): a filter without a name reads "Untitled filter" in GTK's chooser.
//
//   accepted_files_name({"application/zip"});   // "ZIP archives"
#pragma once

#include <string>
#include <vector>

namespace ulvara {

// The name of the kind when every accepted type is of one known kind, else "Accepted files".
std::string accepted_files_name(const std::vector<std::string>& accepted);

}  // namespace ulvara
