/*
 * Looks up where the installed list says a game lives and compares that folder with the one an
 * install chose earlier; the second function repeats the first one's lookup, so it judges by the
 * list as it is now.
 */
#include "install/game_placement.h"

#include "library/folder_tree.h"
#include "platform/path_components.h"
#include "records/game_rules.h"
#include "records/list_store.h"

namespace ulvara {

Result<std::optional<Path>> recorded_game_folder(const AppHandle& app, std::string_view slug) {
  std::vector<InstalledGame> games = TRY(load_installed_games(app));
  const InstalledGame* game = find_game_by_slug(games, slug);
  if (!game) return std::optional<Path>();
  auto paths = resolve_managed_install(*game);
  if (!paths || !paths->game_folder.is_absolute() || !is_existing_folder(*app.fs, paths->game_folder))
    return std::optional<Path>();
  return std::optional<Path>(paths->game_folder);
}

Status check_game_not_moved(const AppHandle& app, std::string_view slug, const Path& install_root) {
  std::optional<Path> now = TRY(recorded_game_folder(app, slug));
  // No folder found passes too, so a first install, with nothing recorded, is not taken for a
  // move.
  if (now && !same_path(now->native(), (install_root / std::string(slug)).native())) return fail(kGameMovedDuringInstallText);
  return {};
}

}  // namespace ulvara
