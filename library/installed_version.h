// The installed version that a library command works on: the slug and version checked, the
// entry looked up in installed_games.json and held to the managed-folder rule.
//
//   InstalledVersion found = TRY(find_installed_version(app, slug, version));
//   copy_dir_recursive(*app.fs, found.paths.version_folder, target);
#pragma once

#include <string_view>

#include "platform/app_handle.h"
#include "records/game_rules.h"
#include "records/installed_game.h"

namespace ulvara {

inline constexpr const char* kVersionNotFoundText = "This installed game version was not found.";

struct InstalledVersion {
  InstalledGame entry;  // the first entry with that slug and version, as stored
  ManagedInstallPaths paths;
};

Result<InstalledVersion> find_installed_version(const AppHandle& app, std::string_view slug, std::string_view version);

}  // namespace ulvara
