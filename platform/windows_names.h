// Windows folders on Linux: the Windows folder comes from WINDIR or SystemRoot as on Windows,
// else from the user's Wine prefix; names in it are matched ignoring ASCII letter case, as
// Windows matches them (Wine's prefix holds "system32" where Windows has "System32").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/file_system.h"

namespace ulvara {

// WINDIR, else SystemRoot (values used unchanged), else <$WINEPREFIX or ~/.wine>/drive_c/windows;
// nullopt when the first of them that is set, or the prefix's folder, is not a folder.
std::optional<std::string> windows_folder(const Environment& environment, FileSystem& fs);

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The first entry of `entries` (a folder listing) named `name` ignoring ASCII letter case.
// Entry names are compared as text, invalid UTF-8 replaced.
template <class Entries, class Accept>
std::optional<std::string> find_name_ignoring_case(const Entries& entries, std::string_view name, Accept accept) {
  for (const auto& entry : entries)
    if (equal_ignoring_ascii_case(utf8_lossy(entry.name), name) && accept(entry.name)) return entry.name;
  return std::nullopt;
}

}  // namespace ulvara
