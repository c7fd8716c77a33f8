#include "library/uninstall_game.h"

#include <fmt/format.h>

#include <algorithm>

#include "library/folder_recovery.h"
#include "library/folder_tree.h"
#include "library/game_folder_removal.h"
#include "library/installed_games_change.h"
#include "platform/path_components.h"
#include "records/game_rules.h"
#include "records/list_store.h"
#include "records/working_folders.h"

namespace ulvara {
namespace {

// Every other game folder that an entry of the slug names and that is there: the uninstall
// removes them all, so that no version of the game stays on disk with nothing naming it.
std::vector<Path> other_game_folders(FileSystem& fs, const std::vector<InstalledGame>& games, std::string_view slug,
                                     const Path& first) {
  std::vector<Path> folders{first};
  for (const InstalledGame& game : games) {
    if (game.slug != slug) continue;
    auto paths = resolve_managed_install(game);
    if (!paths || !paths->game_folder.is_absolute() || !is_existing_folder(fs, paths->game_folder)) continue;
    auto same = [&](const Path& known) { return same_path(known.native(), paths->game_folder.native()); };
    if (std::none_of(folders.begin(), folders.end(), same)) folders.push_back(paths->game_folder);
  }
  folders.erase(folders.begin());
  return folders;
}

}  // namespace

Result<std::vector<InstalledGame>> uninstall_game(const AppHandle& app, std::string_view slug,
                                                  std::string_view version) {
  TRY(validate_game_identifier(slug));
  TRY(validate_game_identifier(version));
  auto command = TRY(begin_folder_command(app));
  auto games = TRY(load_installed_games(app));
  const InstalledGame* game = find_game_by_slug_and_version(games, slug, version);
  if (!game) return fail("This installed game version was not found.");
  ManagedInstallPaths paths = TRY(resolve_managed_install(*game));
  // A relative path (or a Windows one, which is relative here) would be resolved against the
  // launcher's working folder: never delete there.
  if (!paths.game_folder.is_absolute()) return fail("Invalid installation folder.");
  FileSystem& fs = *app.fs;
  if (!is_existing_folder(fs, paths.game_folder)) return fail("The installation folder no longer exists.");
  std::vector<Path> folders{paths.game_folder};
  for (const Path& other : other_game_folders(fs, games, slug, paths.game_folder)) folders.push_back(other);
  std::vector<GameFolderRemoval> removals;
  for (const Path& folder : folders) removals.push_back(TRY(GameFolderRemoval::check(app, games, folder, slug)));
  // Once the list forgets the game, nothing else names these roots.
  RecoveryScope roots;
  for (const Path& folder : folders) add_to_scope(roots, {.roots = {folder.parent_path()}});
  TRY(command.note(roots));

  // Each game folder leaves its place in one rename before the list forgets the game, so a
  // crash leaves either the recorded game complete or folders named to be deleted.
  ActiveRun run = TRY(start_run());
  auto put_back = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) command.clean_up(removals[i].put_back(fs));
  };
  for (size_t i = 0; i < folders.size(); ++i) {
    Path aside = folders[i].parent_path() /
                 working_folder_name(WorkingFolderKind::uninstalling, folders[i].filename().native(), &run.suffix());
    if (auto taken = removals[i].take_aside(fs, aside); !taken) {
      put_back(i);
      return fail(taken.error());
    }
  }

  auto left = change_installed_games(app, [&](std::vector<InstalledGame>& list) -> Result<std::vector<InstalledGame>> {
    remove_games_with_slug(list, slug);
    return list;
  });
  if (!left) {
    // The list still names the game: its folders go back (else the next recovery finishes the
    // uninstallation the user asked for).
    put_back(removals.size());
    return fail(left.error());
  }
  std::optional<SystemError> failure;
  for (GameFolderRemoval& removal : removals)
    if (auto removed = removal.remove(fs); !removed && !failure) failure = removed.error();
  if (failure) {
    command.keep_noted();
    return fail(fmt::format("Could not remove the managed game folder: {}", failure->message()));
  }
  return left;
}

}  // namespace ulvara
