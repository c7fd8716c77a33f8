// The installation phase of installing a game: from a part file that holds the whole package
// to the game in <install root>/<slug>/<version>, recorded in installed_games.json and
// announced with the "Downloaded" event. A failure at any step leaves the previous
// installation in place and recorded, or says where its files are when they cannot be put back.
//
//   InstalledGame game = TRY(install_downloaded_package(package));
#pragma once

#include "install/downloaded_package.h"
#include "platform/expected.h"
#include "records/installed_game.h"

namespace ulvara {

Result<InstalledGame> install_downloaded_package(const DownloadedPackage& package);

// Replaces every entry of the slug by `game`, at the end of the list, under the list's lock.
Status record_installed_game(const AppHandle& app, std::string_view slug, const InstalledGame& game);

}  // namespace ulvara
