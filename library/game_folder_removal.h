// Deleting a game folder that an uninstall took aside, also where the game folder is a link to
// the folder that holds the versions (a game kept on another drive). Through such a link only
// what the launcher puts in a game folder goes: the version folders and its working folders,
// never anything else that folder holds. The link goes once that folder is empty; else it goes
// back to its place, leading to the user's own things as the user made it.
//
//   TRY(check_game_folder_link(fs, game_folder, slug));  // before the folder leaves its place
//   … the rename to `aside`, the list's save …
//   if (auto removed = remove_uninstalled_game_folder(fs, aside, game_folder); !removed) …
#pragma once

#include <string_view>

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

// Refuses a game folder that is a link to a folder which is not the game's own: one not named
// after the slug, or one that holds the link itself. A game folder that is no link passes.
Status check_game_folder_link(FileSystem& fs, const Path& game_folder, std::string_view slug);

// A folder at `aside` goes with everything in it; a link, as above. A link that leads nowhere
// (its folder was deleted, or taken aside by the same uninstall) simply goes. Nothing at
// `aside` is no error. Stops at the first failure; the link stays until its folder is done.
SysStatus remove_uninstalled_game_folder(FileSystem& fs, const Path& aside, const Path& place);

}  // namespace ulvara
