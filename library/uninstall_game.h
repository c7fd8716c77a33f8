// Forgetting a game: its whole managed folder, every version in it, is deleted (links inside
// it as links, never followed), then every entry with its slug leaves installed_games.json. A
// game folder that is a link loses, through it, the version folders that the list records there
// and their working folders, and goes once the folder it leads to is empty
// (library/game_folder_removal.h). No deletion enters another file system mounted in a folder.
//
//   std::vector<InstalledGame> left = TRY(uninstall_game(app, "space-miner", "1.2.0"));
#pragma once

#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "records/installed_game.h"

namespace ulvara {

// `version` must be the game's active version. Answers the entries left, in file order.
Result<std::vector<InstalledGame>> uninstall_game(const AppHandle& app, std::string_view slug,
                                                  std::string_view version);

}  // namespace ulvara
