// Moving an installed game, every version with it, to a folder the user chose (another drive
// or folder): a copy, then the list, then the old folder's removal, so that a complete copy
// always exists and the list always names one.
//
//   InstalledGame moved = TRY(move_game_install(app, "space-miner", "1.2.0", "/mnt/games"));
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/app_handle.h"
#include "records/installed_game.h"

namespace ulvara {

// Moves <install root>/<slug> to <destination root>/<slug> and answers the updated entry.
Result<InstalledGame> move_game_install(const AppHandle& app, std::string_view slug, std::string_view version,
                                        std::string_view destination_root);

// Bytes as gigabytes (10^9 bytes) with two decimals: "12.35".
std::string gigabytes_text(uint64_t bytes);

}  // namespace ulvara
