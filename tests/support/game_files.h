// Installed games on disk for the library tests.
//
//   InstalledGame game = write_game_files(root, "space-miner", "1.0", {{"bin/Game.exe", "v1"}});
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "records/installed_game.h"

namespace ulvara::testing {

using GameFileContents = std::map<std::string, std::string>;  // relative path → contents

// Writes <root>/<slug>/<version>/<files> and answers the entry that names them; the
// executable is `executable` inside the version folder.
InstalledGame write_game_files(const std::filesystem::path& root, const std::string& slug, const std::string& version,
                               const GameFileContents& files = {{"bin/Game.exe", "MZ game"}},
                               const std::string& executable = "bin/Game.exe");

}  // namespace ulvara::testing
