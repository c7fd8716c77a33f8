/*
 * Reports the versions of an installed game and switches its list entry to another one. Both
 * public functions check the identifiers before they touch the list, find the entry by slug and
 * let resolve_managed_install derive the game folder from it. The report only reads; the switch
 * runs as a callback of change_installed_games, which hands it the list to edit.
 */
#include "library/game_versions.h"

#include "library/folder_tree.h"
#include "library/installed_games_change.h"
#include "platform/path_components.h"
#include "records/exe_finder.h"
#include "records/game_rules.h"
#include "records/list_store.h"
#include "records/recordable_path.h"
#include "records/working_folders.h"

namespace ulvara {
namespace {

constexpr const char* kGameNotFoundText = "Game not found in the installed library.";

// The active version is found by comparing folder paths, not version texts, so none is marked when
// active_dir matches no listed folder.
Result<std::vector<GameVersionInfo>> list_versions(FileSystem& fs, const Path& game_folder,
                                                   std::string_view active_dir) {
  auto entries = fs.list_directory(game_folder);
  if (!entries) return fail(entries.error().message());
  std::vector<GameVersionInfo> versions;
  for (const auto& entry : *entries) {
    if (!is_version_folder(entry)) continue;
    Path folder = game_folder / entry.name;
    std::string path = path_text(folder);
    bool active = same_path(path, active_dir);
    // A folder that cannot be measured (unreadable, or removed meanwhile) counts as empty.
    uint64_t size = dir_size_recursive(fs, folder).value_or(0);
    versions.push_back({entry.name, std::move(path), size, active});
  }
  sort_game_versions(versions);
  return versions;
}

}  // namespace

bool is_version_folder(const DirEntry& entry) {
  // A link to a folder is no version folder of this game, nor is a working folder of an
  // install, restore, registration or deletion (records/working_folders.h).
  return entry.kind == EntryKind::directory && validate_game_identifier(entry.name) &&
         !is_working_folder_name(entry.name);
}

Result<GameLibraryInfo> get_game_library_info(const AppHandle& app, std::string_view slug) {
  TRY(validate_game_identifier(slug));
  auto games = TRY(load_installed_games(app));
  const InstalledGame* game = find_game_by_slug(games, slug);
  if (!game) return fail(kGameNotFoundText);
  ManagedInstallPaths paths = TRY(resolve_managed_install(*game));

  GameLibraryInfo info;
  bool game_folder_exists = is_existing_folder(*app.fs, paths.game_folder);
  // Counts everything in the game folder, also files outside the version folders. A failure here
  // ends the call, unlike one in a single version's own walk.
  if (game_folder_exists) info.sizeBytes = TRY(dir_size_recursive(*app.fs, paths.game_folder));
  Path install_root = paths.game_folder.parent_path();
  // The parent of a root path is that root itself, so this refuses a game folder with no install
  // root above it.
  if (paths.game_folder.empty() || install_root == paths.game_folder) return fail("Invalid game folder.");
  // Asked of the install root, because the game folder itself may be missing.
  auto free = app.fs->free_space(install_root);
  if (!free) return fail(free.error().message());
  info.freeBytes = *free;
  if (game_folder_exists) info.versions = TRY(list_versions(*app.fs, paths.game_folder, game->installDir));
  return info;
}

Result<InstalledGame> activate_game_version(const AppHandle& app, std::string_view slug, std::string_view version) {
  TRY(validate_game_identifier(slug));
  TRY(validate_game_identifier(version));
  // The checks all come before the first assignment, so a refused switch has not altered the
  // entry.
  return change_installed_games(app, [&](std::vector<InstalledGame>& games) -> Result<InstalledGame> {
    const InstalledGame* found = find_game_by_slug(games, slug);
    if (!found) return fail(kGameNotFoundText);
    // The lookup returns a const pointer into games; its distance from the start gives the same
    // element for writing. The reference holds only while the vector is not resized.
    InstalledGame& game = games[static_cast<size_t>(found - games.data())];
    ManagedInstallPaths paths = TRY(resolve_managed_install(game));

    Path target = paths.game_folder / version;
    // Names of working folders pass the identifier check, so they need this refusal of their own.
    if (is_working_folder_name(version) || !is_existing_folder(*app.fs, target))
      return fail("That version is not installed.");
    std::vector<Path> executables;
    TRY(collect_exe_files(*app.fs, target, executables));
    // Depth is counted from the version folder: Zed.exe comes before Tools/Setup.exe.
    sort_exe_paths_by_depth(executables, target);
    if (executables.empty()) return fail("No Windows executable was found in that version.");
    TRY(check_recordable_path(executables.front(), RecordedPath::game_file));

    game.version = std::string(version);
    game.installDir = path_text(target);
    game.executablePath = path_text(executables.front());
    return game;
  });
}

}  // namespace ulvara
