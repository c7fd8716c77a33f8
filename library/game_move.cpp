#include "library/game_move.h"

#include <fmt/format.h>

#include <algorithm>

#include "library/folder_checks.h"
#include "library/folder_recovery.h"
#include "library/folder_swaps.h"
#include "library/folder_tree.h"
#include "library/game_folder_removal.h"
#include "library/installed_games_change.h"
#include "library/installed_version.h"
#include "platform/path_components.h"
#include "records/game_rules.h"
#include "records/list_store.h"
#include "records/size_text.h"
#include "records/working_folders.h"

namespace ulvara {
namespace {

// The folder in the way is named.
std::string target_exists_text(const Path& folder) {
  return fmt::format("A folder for this game already exists at the destination: {}", path_text(folder));
}

// Two decimals of a gigabyte, unless a figure would read 0.00 GB: then both figures in the
// units the install's space checks use, so that a small game's shortage says something.
std::string not_enough_space_text(uint64_t size, uint64_t free) {
  std::string needed = gigabytes_text(size, 2);
  std::string available = gigabytes_text(free, 2);
  if (needed == "0.00" || available == "0.00")
    return fmt::format("Not enough free space. The game needs {}; {} is available.", size_text(size), size_text(free));
  return fmt::format("Not enough free space. The game needs {} GB; {} GB is available.", needed, available);
}

Status check_free_space(FileSystem& fs, const Path& old_folder, const Path& destination_root) {
  uint64_t size = TRY(dir_size_recursive(fs, old_folder));
  uint64_t free = TRY(fs.free_space(destination_root));
  if (free < size) return fail(not_enough_space_text(size, free));
  return {};
}

// Replaces the moved entry in place. The list is read again under the lock, since an install
// task may have changed it during the copy; when the entry itself changed, nothing is saved.
Status record_move(const AppHandle& app, const InstalledGame& entry, const InstalledGame& updated) {
  return change_installed_games(app, [&](std::vector<InstalledGame>& games) -> Status {
    auto it = std::find_if(games.begin(), games.end(),
                           [&](const auto& g) { return g.slug == entry.slug && g.version == entry.version; });
    if (it == games.end() || *it != entry) return fail(kVersionNotFoundText);
    *it = updated;
    return {};
  });
}

}  // namespace

Result<InstalledGame> move_game_install(const AppHandle& app, std::string_view slug, std::string_view version,
                                        std::string_view destination_root) {
  TRY(validate_game_identifier(slug));
  TRY(validate_game_identifier(version));
  TRY(check_full_destination(destination_root));
  Path root(destination_root);
  auto command = TRY(begin_folder_command(app, {.roots = {root}}));
  const auto [entry, paths] = TRY(find_installed_version(app, slug, version));
  // The old folder is deleted in the end: never one taken from the launcher's current folder.
  if (!paths.game_folder.is_absolute()) return fail("Invalid installation folder.");
  // Once the list names the copy, nothing else names the old root.
  TRY(command.note({.roots = {paths.game_folder.parent_path()}}));
  FileSystem& fs = *app.fs;
  if (!is_existing_file(fs, paths.executable) || !is_existing_folder(fs, paths.game_folder))
    return fail("The installation is incomplete; restore a backup first.");
  // Through a game folder that is a link only the moved version leaves, from the folder checked here.
  auto link = TRY(check_game_folder_link(app, TRY(load_installed_games(app)), paths.game_folder, slug));
  Path new_folder = root / slug;
  // Checked before the destination root is made, so that a refusal leaves nothing inside the game.
  if (overlaps_game_folder(fs, paths.game_folder, new_folder)) return fail(kOverlappingFoldersText);
  if (auto made = create_directories_durably(fs, root); !made)
    return fail(fmt::format("Cannot access destination drive: {}", made.error().message()));
  TRY(command.note({.roots = {root}}));
  // What stands there may be the user's: it is named, never removed.
  if (something_exists_at(fs, new_folder)) return fail(target_exists_text(new_folder));
  TRY(check_free_space(fs, paths.game_folder, root));

  // Copied under a working name, created here exclusively (every clean-up below removes only
  // this command's copy). The old folder then leaves its place in one rename, the list names
  // the copy, and only then does the copy take the game's name: whatever the moment of a
  // crash, each folder of this move carries a name that tells the recovery what it is
  // (records/working_folders.h), and the destination never holds a half copy under the game's name.
  ActiveRun run = TRY(start_run());
  Path copy = root / working_folder_name(WorkingFolderKind::moving, slug, &run.suffix());
  Path old_aside = paths.game_folder.parent_path() / working_folder_name(WorkingFolderKind::moved, slug, &run.suffix());
  auto old_folder_error = [](const SystemError& error) {
    return fail(fmt::format("Copy succeeded, but the old folder could not be removed: {}", error.message()));
  };
  if (auto created = fs.create_directory(copy); !created) return fail(created.error().message());
  if (auto copied = copy_dir_recursive(fs, paths.game_folder, copy); !copied) {
    command.clean_up(remove_tree(fs, copy));
    return fail(copied.error());
  }
  // From the old folder's rename to the copy's, the list names a folder that is not there:
  // list reads that find the game missing wait for the swap.
  FolderSwap swap = begin_folder_swap();
  if (auto moved = rename_no_replace_durably(fs, paths.game_folder, old_aside); !moved) {
    swap.end();
    command.clean_up(remove_tree(fs, copy));  // the old folder is untouched and still listed
    return old_folder_error(moved.error());
  }

  InstalledGame updated = entry;
  updated.installDir = path_text(new_folder / version);
  std::string executable_below = relative_below(entry.executablePath, paths.game_folder.native()).value_or("");
  updated.executablePath = join_relative(path_text(new_folder), executable_below);
  auto undo = [&] {
    command.clean_up(rename_no_replace_durably(fs, old_aside, paths.game_folder));
    swap.end();
    command.clean_up(remove_tree(fs, copy));
  };
  if (auto recorded = record_move(app, entry, updated); !recorded) {
    undo();  // the list is unchanged: the old folder comes back
    return fail(recorded.error());
  }
  if (auto placed = rename_no_replace_durably(fs, copy, new_folder); !placed) {
    if (record_move(app, updated, entry)) undo();
    else command.keep_noted();  // the recovery places the copy later
    return fail(placed.error().exists() ? target_exists_text(new_folder) : placed.error().message());
  }
  swap.end();
  // The list names the new, complete copy: it stays whatever happens to the old one. Behind a
  // link the user's other files and the game's other versions stay, and the link with them.
  auto removed = link ? remove_through_link(fs, *link, old_aside, paths.game_folder, {std::string(version)})
                      : discard_folder(fs, old_aside);
  if (!removed) {
    command.keep_noted();
    return old_folder_error(removed.error());
  }
  return updated;
}

}  // namespace ulvara
