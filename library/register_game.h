// Bringing a game that already sits in a folder of the user's choosing into the managed
// layout: the folder is copied to <install root>/<slug>/<version> and recorded as the game's
// active version. The chosen folder itself is left as it was.
//
//   InstalledGame entry = TRY(register_existing_game(app, {.slug = "demo", .title = "Demo",
//       .version = "2.0", .folder = "/home/me/Demo", .executable = "/home/me/Demo/bin/Demo.exe"}));
#pragma once

#include <string>

#include "platform/app_handle.h"
#include "records/installed_game.h"

namespace ulvara {

inline constexpr const char* kChosenFolderHoldsTargetText =
    "The selected game folder contains the ULVARA library folder it would be copied to. "
    "Choose the game's own folder.";

struct ExistingGame {
  std::string slug;
  std::string title;
  std::string version;
  std::string folder;      // the chosen game folder
  std::string executable;  // the chosen executable, inside that folder
};

Result<InstalledGame> register_existing_game(const AppHandle& app, const ExistingGame& game);

}  // namespace ulvara
