// The installed games that are still in place, and starting one of them. Both read
// installed_games.json afresh and never write it.
//
//   auto games = TRY(get_installed_games(app));
//   TRY(launch_game(app, "space-miner"));   // answers once the process is created
#pragma once

#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "records/installed_game.h"

namespace ulvara {

// The stored entries whose executable lies in their installDir and is a regular file, in
// file order.
Result<std::vector<InstalledGame>> get_installed_games(const AppHandle& app);

// Starts the first entry with `slug` (compared byte for byte, not held to the identifier
// rule) in its installDir, with no arguments, and does not wait for it.
Status launch_game(const AppHandle& app, std::string_view slug);

}  // namespace ulvara
