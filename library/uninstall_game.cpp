#include "library/uninstall_game.h"

#include <fmt/format.h>

#include "library/folder_tree.h"
#include "library/installed_games_change.h"
#include "records/game_rules.h"
#include "records/list_store.h"

namespace ulvara {

Result<std::vector<InstalledGame>> uninstall_game(const AppHandle& app, std::string_view slug,
                                                  std::string_view version) {
  TRY(validate_game_identifier(slug));
  TRY(validate_game_identifier(version));
  auto games = TRY(load_installed_games(app));
  const InstalledGame* game = find_game_by_slug_and_version(games, slug, version);
  if (!game) return fail("This installed game version was not found.");
  ManagedInstallPaths paths = TRY(resolve_managed_install(*game));
  // A relative path (or a Windows one, which is relative here) would be resolved against the
  // launcher's working folder: never delete there.
  if (!paths.game_folder.is_absolute()) return fail("Invalid installation folder.");
  if (!is_existing_folder(*app.fs, paths.game_folder)) return fail("The installation folder no longer exists.");

  // The deletion runs outside the list's lock; the list is read again under it.
  if (auto removed = remove_tree(*app.fs, paths.game_folder); !removed)
    return fail(fmt::format("Could not remove the managed game folder: {}", removed.error().message()));
  return change_installed_games(app, [&](std::vector<InstalledGame>& list) -> Result<std::vector<InstalledGame>> {
    remove_games_with_slug(list, slug);
    return list;
  });
}

}  // namespace ulvara
