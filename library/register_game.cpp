#include "library/register_game.h"

#include <fmt/format.h>

#include <optional>

#include "library/folder_recovery.h"
#include "library/folder_tree.h"
#include "library/installed_games_change.h"
#include "platform/made_folders.h"
#include "platform/utf8.h"
#include "records/download_settings.h"
#include "records/exe_finder.h"
#include "records/game_rules.h"
#include "records/list_store.h"
#include "records/recordable_path.h"
#include "records/working_folders.h"

namespace ulvara {
namespace {

constexpr const char* kChooseExecutableText = "Choose a Windows .exe located inside the selected game folder.";
// The folder in the way is named: after an interrupted registration the library may list no
// such game.
std::string already_present_text(const Path& target) {
  return fmt::format("This game version is already present in the ULVARA library: {}", path_text(target));
}

// The part of `path` below `folder`, comparing the components of two canonical paths; none
// when `path` is not strictly inside. Only "/" separates here: a "\" is part of a name.
std::optional<Path> relative_inside(const Path& path, const Path& folder) {
  auto part = path.begin();
  for (const auto& folder_part : folder) {
    if (part == path.end() || *part != folder_part) return std::nullopt;
    ++part;
  }
  if (part == path.end()) return std::nullopt;
  Path rest;
  for (; part != path.end(); ++part) rest /= *part;
  return rest;
}

bool is_regular_file(FileSystem& fs, const Path& path) {
  auto status = fs.status(path);
  return status && status->is_file();
}

// The copy under a working name, the record, and the copy's rename into place.
Result<InstalledGame> place_copy(const AppHandle& app, FolderCommand& command, const ExistingGame& game,
                                 const Path& folder, const Path& executable_relative, const Path& install_root) {
  FileSystem& fs = *app.fs;
  Path game_folder = install_root / game.slug;
  Path target = game_folder / game.version;
  TRY(command.note({.roots = {install_root}}));
  // Copied under a working name, created here exclusively (every clean-up below removes only
  // this command's copy), which takes the version's name only once the list names it: a crash
  // never leaves a half copy, nor an unrecorded one, under the version's name
  // (records/working_folders.h).
  ActiveRun run = TRY(start_run());
  Path staging = game_folder / working_folder_name(WorkingFolderKind::registering, game.version, &run.suffix());
  if (auto made = fs.create_directory(staging); !made) return fail(made.error().message());
  if (auto copied = copy_dir_recursive(fs, folder, staging); !copied) {
    command.clean_up(remove_tree(fs, staging));
    return fail(copied.error());
  }

  InstalledGame entry{game.slug, installed_game_name(game.title),
                      game.version, path_text(target), path_text(target / executable_relative)};
  std::vector<InstalledGame> before, after;  // the list around this change, for an undo
  auto recorded = change_installed_games(app, [&](std::vector<InstalledGame>& games) -> Status {
    before = games;
    remove_games_with_slug(games, game.slug);
    games.push_back(entry);
    after = games;
    return {};
  });
  if (!recorded) {
    command.clean_up(remove_tree(fs, staging));
    return fail(recorded.error());
  }
  if (auto placed = rename_no_replace_durably(fs, staging, target); !placed) {
    // The list goes back as it was, unless it changed meanwhile: then only this entry leaves.
    auto undone = change_installed_games(app, [&](std::vector<InstalledGame>& games) -> Status {
      if (games == after) {
        games = before;
        return {};
      }
      remove_games_with_slug(games, game.slug);
      for (const auto& g : before)
        if (g.slug == game.slug) games.push_back(g);
      return {};
    });
    if (undone) command.clean_up(remove_tree(fs, staging));
    else command.keep_noted();  // the recovery places the copy later
    return fail(placed.error().exists() ? already_present_text(target) : placed.error().message());
  }
  return entry;
}

}  // namespace

Result<InstalledGame> register_existing_game(const AppHandle& app, const ExistingGame& game) {
  FileSystem& fs = *app.fs;
  TRY(validate_new_game_identifier(game.slug));
  TRY(validate_new_game_identifier(game.version));
  auto folder = fs.canonical(game.folder);
  if (!folder) return fail(fmt::format("Could not find selected game folder: {}", folder.error().message()));
  auto executable = fs.canonical(game.executable);
  if (!executable) return fail(fmt::format("Could not find selected executable: {}", executable.error().message()));
  if (!is_existing_folder(fs, *folder) || !is_regular_file(fs, *executable)) return fail(kChooseExecutableText);
  std::optional<Path> executable_relative = relative_inside(*executable, *folder);
  if (!executable_relative || !has_exe_extension(executable->filename().native())) return fail(kChooseExecutableText);
  // Only the executable's place below the folder is recorded, but the launcher never takes in
  // what it could not name again.
  TRY(check_recordable_path(*folder, RecordedPath::folder));
  TRY(check_recordable_path(*executable, RecordedPath::file));

  DownloadSettings settings = TRY(load_download_settings(app));
  Path data_folder = TRY(app.data_folder());
  Path install_root = TRY(ulvara::install_root(settings, data_folder));
  Path game_folder = install_root / game.slug;
  Path target = game_folder / game.version;
  auto command = TRY(begin_folder_command(app, {.roots = {install_root}}));
  // What stands there may be the user's: it is named, never removed.
  if (fs.link_status(target)) return fail(already_present_text(target));
  // A chosen folder around the target would have the copy read its own output.
  if (relative_inside(TRY(canonical_of_future_path(fs, target)), *folder)) return fail(kChosenFolderHoldsTargetText);

  // The folders made here leave again when the registration fails, once empty: a game folder
  // that was there before (another version's) stays, as does one still holding a copy that a
  // failed clean-up left for the recovery.
  auto made = make_directories_durably(fs, game_folder);
  if (!made) return fail(made.error().message());
  auto registered = place_copy(app, command, game, *folder, *executable_relative, install_root);
  if (!registered) remove_made_folders(fs, *made);
  return registered;
}

}  // namespace ulvara
