// Installed games on disk for the library tests, and a whole folder tree as a value that a
// test can compare before and after a command.
//
//   InstalledGame game = write_game_files(root, "space-miner", "1.0", {{"bin/Game.exe", "v1"}});
//   auto before = folder_snapshot(root / "space-miner");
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

// Every entry below `folder` by its relative path: a file's contents, "<folder>" for a
// folder, "<link>" for a link. Empty when the folder does not exist.
GameFileContents folder_snapshot(const std::filesystem::path& folder);

}  // namespace ulvara::testing
