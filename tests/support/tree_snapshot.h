// What a folder tree holds, for comparing trees before and after an operation: each entry's
// path below the root with its kind and contents ("dir", "link <target>", "special", or the
// file's contents), and with `with_modes` the permission bits too. Links are not followed.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace ulvara::testing {

std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root, bool with_modes = false);

}  // namespace ulvara::testing
