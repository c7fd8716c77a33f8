// Where a game's new version goes: beside the versions it has, in the game's current folder
// (wherever a move or a restore put it), so that every version on disk stays listed,
// switchable and removed with the game; a game not recorded, or whose folder is gone (deleted,
// moved by hand, on a drive not plugged in), goes under the download settings' install root.
//
//   std::optional<Path> folder = TRY(recorded_game_folder(app, "star-run"));
//   Path root = folder ? folder->parent_path() : TRY(install_root(settings, data_folder));
//   …
//   TRY(check_game_not_moved(app, "star-run", root));   // under the game folders' lock
#pragma once

#include <optional>
#include <string_view>

#include "platform/app_handle.h"

namespace ulvara {

inline constexpr const char* kGameMovedDuringInstallText =
    "The game was moved while this version was being installed. Resume it from Downloads to install it beside "
    "its other versions.";

// The game folder <root>/<slug> of the game's entry in installed_games.json, when that folder is
// there; none for a game not recorded, or recorded where nothing is.
Result<std::optional<Path>> recorded_game_folder(const AppHandle& app, std::string_view slug);

// Fails when the game is now recorded in a folder other than <install_root>/<slug>: a move or a
// restore came while the version was downloaded or staged, and installing it where the game
// was would leave its other versions where the list no longer looks.
Status check_game_not_moved(const AppHandle& app, std::string_view slug, const Path& install_root);

}  // namespace ulvara
