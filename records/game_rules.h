// The rules every game slug, version and stored installation must pass before the disk is
// touched: the identifier rule, and the managed-folder rule <root>/<slug>/<version>/.
#pragma once

#include <string>
#include <string_view>

#include "platform/expected.h"
#include "platform/file_system.h"
#include "records/installed_game.h"

namespace ulvara {

inline constexpr const char* kInvalidIdentifierText = "Invalid game identifier or version.";

// 1 to 80 characters from A-Z, a-z, 0-9, ".", "_", "-", other than "." and "..".
Result<std::string> validate_game_identifier(std::string_view text);

// The rule for a slug or version that is about to name a new folder (register, install,
// restore): besides the identifier rule, no leading ".", which only working folders carry
// (records/working_folders.h). Games recorded by earlier builds still pass the rule above.
Result<std::string> validate_new_game_identifier(std::string_view text);

struct ManagedInstallPaths {
  Path version_folder;  // installDir
  Path game_folder;     // its parent, named after the slug
  Path executable;      // executablePath, inside the version folder
};

Result<ManagedInstallPaths> resolve_managed_install(const InstalledGame& game);

// Fixed texts of lower layers without a system error code.
inline constexpr const char* kStripPrefixErrorText = "prefix not found";
inline constexpr const char* kClockErrorText = "second time provided was later than self";

}  // namespace ulvara
