// A game's installed versions: each version folder of <install root>/<slug>/ with its size,
// and switching the game's entry to another of them. Neither moves or deletes files.
//
//   GameLibraryInfo info = TRY(get_game_library_info(app, "space-miner"));
//   InstalledGame entry = TRY(activate_game_version(app, "space-miner", "1.1"));
#pragma once

#include <string_view>

#include "platform/app_handle.h"
#include "records/installed_game.h"

namespace ulvara {

// A version folder in a game folder's listing: a real folder (a link is none) named as a version,
// not as a working folder. The versions view lists these.
bool is_version_folder(const DirEntry& entry);

// The size of the whole game folder, the free space of the volume of its install root, and
// every version folder (a real folder whose name passes the identifier rule), by version text.
Result<GameLibraryInfo> get_game_library_info(const AppHandle& app, std::string_view slug);

// Points the game's entry at <game folder>/<version> and its shallowest executable, chosen
// afresh every time, and saves the list.
Result<InstalledGame> activate_game_version(const AppHandle& app, std::string_view slug, std::string_view version);

}  // namespace ulvara
