#include "library/uninstall_game.h"

#include <fmt/format.h>

#include "library/folder_recovery.h"
#include "library/folder_tree.h"
#include "library/installed_games_change.h"
#include "records/game_rules.h"
#include "records/list_store.h"
#include "records/working_folders.h"

namespace ulvara {

Result<std::vector<InstalledGame>> uninstall_game(const AppHandle& app, std::string_view slug,
                                                  std::string_view version) {
  TRY(validate_game_identifier(slug));
  TRY(validate_game_identifier(version));
  auto lock = TRY(begin_folder_command(app));
  auto games = TRY(load_installed_games(app));
  const InstalledGame* game = find_game_by_slug_and_version(games, slug, version);
  if (!game) return fail("This installed game version was not found.");
  ManagedInstallPaths paths = TRY(resolve_managed_install(*game));
  // A relative path (or a Windows one, which is relative here) would be resolved against the
  // launcher's working folder: never delete there.
  if (!paths.game_folder.is_absolute()) return fail("Invalid installation folder.");
  FileSystem& fs = *app.fs;
  if (!is_existing_folder(fs, paths.game_folder)) return fail("The installation folder no longer exists.");

  // The whole game folder leaves its place in one rename before the list forgets the game, so
  // a crash leaves either the recorded game complete or a folder named to be deleted.
  auto removal_error = [](const SystemError& error) {
    return fail(fmt::format("Could not remove the managed game folder: {}", error.message()));
  };
  ActiveRun run = TRY(start_run());
  std::string slug_folder = paths.game_folder.filename().native();
  Path aside = paths.game_folder.parent_path() /
               working_folder_name(WorkingFolderKind::uninstalling, slug_folder, &run.suffix());
  if (auto moved = fs.rename_no_replace(paths.game_folder, aside); !moved) return removal_error(moved.error());

  auto left = change_installed_games(app, [&](std::vector<InstalledGame>& list) -> Result<std::vector<InstalledGame>> {
    remove_games_with_slug(list, slug);
    return list;
  });
  if (!left) {
    // The list still names the game: its folder goes back (else the next recovery finishes the
    // uninstallation the user asked for).
    (void)fs.rename_no_replace(aside, paths.game_folder);
    return fail(left.error());
  }
  if (auto removed = remove_tree(fs, aside); !removed) return removal_error(removed.error());
  return left;
}

}  // namespace ulvara
