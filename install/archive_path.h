// Names inside a game package, confined to the package: our own rules, whatever the ZIP
// library accepts. Both "/" and "\" separate components, since packages are made on Windows.
//
//   auto relative = confined_entry_name("bin\\game.exe");   // "bin/game.exe"
//   confined_entry_name("../evil.dll");                     // nullopt
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ulvara {

// The entry's name as a relative path with "/" between its components, "." pieces dropped and
// each ".." undoing the piece before it. None when the name holds a NUL, begins with a root or
// a drive ("C:", "\\server\share"), climbs above the package's top with "..", or is a file
// name that comes to nothing. A folder entry that comes to nothing is the top itself ("").
std::optional<std::string> confined_entry_name(std::string_view name);

// A folder entry's name ends with a separator.
bool is_folder_entry_name(std::string_view name);

}  // namespace ulvara
