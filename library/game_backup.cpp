#include "library/game_backup.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "library/folder_checks.h"
#include "library/folder_recovery.h"
#include "library/folder_swaps.h"
#include "library/folder_tree.h"
#include "library/game_folder_removal.h"
#include "library/installed_games_change.h"
#include "library/installed_version.h"
#include "platform/path_components.h"
#include "records/game_rules.h"
#include "records/json_reader.h"
#include "records/list_store.h"
#include "records/working_folders.h"

namespace ulvara {
namespace {

constexpr const char* kBackupExistsText = "A backup with this name already exists. Choose another destination.";

const nlohmann::json* manifest_member(const nlohmann::json& manifest, const char* key) {
  if (!manifest.is_object()) return nullptr;
  auto it = manifest.find(key);
  return it == manifest.end() ? nullptr : &*it;
}

Status as_status(SysStatus status) {
  if (!status) return fail(status.error().message());
  return {};
}

// The folders of one restore inside the destination's game folder.
struct RestoreFolders {
  Path version;    // <game folder>/<version>
  Path temporary;  // the new copy while it is made and checked
  Path aside;      // the replaced version folder until the list names the new one

  RestoreFolders(const Path& game_folder, const std::string& v)
      : version(game_folder / v),
        temporary(game_folder / working_folder_name(WorkingFolderKind::restore_temp, v)),
        aside(game_folder / working_folder_name(WorkingFolderKind::restore_previous, v)) {}
};

// An aside folder that the recovery left (it could not move it): stale when the version folder
// is in place; without a version folder it is the only copy of that version, so it goes back.
Status clear_aside_folder(FileSystem& fs, const RestoreFolders& folders) {
  if (!something_exists_at(fs, folders.aside)) return {};
  if (something_exists_at(fs, folders.version)) return as_status(discard_folder(fs, folders.aside));
  return as_status(rename_no_replace_durably(fs, folders.aside, folders.version));
}

// After the list could not be written: the new copy leaves the version folder's place before
// the replaced folder returns to it, so the replaced folder is never left beside a half-removed
// copy that a later restore would take for the version folder.
void undo_placement(FileSystem& fs, FolderCommand& command, const RestoreFolders& folders, bool staged) {
  if (!rename_no_replace_durably(fs, folders.version, folders.temporary)) {
    command.keep_noted();
    if (!staged) (void)discard_folder(fs, folders.version);
    return;  // else both complete copies stay where they are
  }
  if (staged) command.clean_up(rename_no_replace_durably(fs, folders.aside, folders.version));
  command.clean_up(remove_tree(fs, folders.temporary));
}

// Copies the backup's game files into a fresh temporary folder and checks that the recorded
// executable came with them.
Status make_checked_copy(FileSystem& fs, FolderCommand& command, const Path& source, const RestoreFolders& folders,
                         std::string_view executable_relative) {
  if (auto cleared = remove_tree(fs, folders.temporary); !cleared) {  // left by an earlier restore that failed
    command.keep_noted();
    return fail(cleared.error().message());
  }
  TRY(fs.create_directory(folders.temporary));
  if (auto copied = copy_dir_recursive(fs, source, folders.temporary); !copied) {
    command.clean_up(remove_tree(fs, folders.temporary));
    return copied;
  }
  std::string executable = join_relative(folders.temporary.native(), executable_relative);
  if (!path_lies_in(executable, folders.temporary.native()) || !is_existing_file(fs, executable)) {
    command.clean_up(remove_tree(fs, folders.temporary));
    return fail("The backup does not contain its recorded game executable.");
  }
  return {};
}

// Puts the checked copy in the version folder's place and records it as the game's only
// entry. Answers whether a replaced version folder was moved aside.
Result<bool> place_and_record(const AppHandle& app, FolderCommand& command, const RestoreFolders& folders,
                              const InstalledGame& restored) {
  FileSystem& fs = *app.fs;
  bool staged = false;
  bool placed = false;
  // A stale aside folder may be large: it goes before the list's lock is taken.
  if (auto cleared = clear_aside_folder(fs, folders); !cleared) {
    command.keep_noted();
    return fail(cleared.error());
  }
  // Between the renames the version folder is missing: a list read that finds it missing waits for the swap.
  FolderSwap swap = begin_folder_swap();
  auto recorded = change_installed_games(app, [&](std::vector<InstalledGame>& games) -> Status {
    if (something_exists_at(fs, folders.version)) {
      if (auto moved = rename_no_replace_durably(fs, folders.version, folders.aside); !moved)
        return fail(fmt::format("Could not stage current installation: {}", moved.error().message()));
      staged = true;
    }
    if (auto moved = rename_no_replace_durably(fs, folders.temporary, folders.version); !moved) {
      if (staged) command.clean_up(rename_no_replace_durably(fs, folders.aside, folders.version));
      command.clean_up(remove_tree(fs, folders.temporary));
      return fail(moved.error().message());
    }
    placed = true;
    remove_games_with_slug(games, restored.slug);
    games.push_back(restored);
    return {};
  });
  // A failed save has replaced nothing (the list is written beside and renamed over), so
  // only the folders go back.
  if (!recorded) {
    if (placed) undo_placement(fs, command, folders, staged);
    else if (something_exists_at(fs, folders.temporary)) command.keep_noted();  // for a later restore or pass
    return fail(recorded.error());
  }
  return staged;
}

// The restored entry replaces every entry of the slug: a game folder of the slug elsewhere,
// with every version in it, would stay on disk with nothing naming it any more, and an
// uninstall would leave it behind. Such a restore is refused; the user restores into that
// folder's root, or moves the game first.
Status check_no_other_game_folder(const AppHandle& app, std::string_view slug, const Path& game_folder) {
  auto games = TRY(load_installed_games(app));
  for (const InstalledGame& game : games) {
    if (game.slug != slug) continue;
    auto paths = resolve_managed_install(game);
    if (!paths || !paths->game_folder.is_absolute() || same_path(paths->game_folder.native(), game_folder.native()))
      continue;
    if (!is_existing_folder(*app.fs, paths->game_folder)) continue;
    return fail(fmt::format(
        "This game is installed in {}. Restore it into {}, or move the game to this destination first, so that "
        "no installed version is left behind.",
        path_text(paths->game_folder), path_text(paths->game_folder.parent_path())));
  }
  return {};
}

}  // namespace

bool is_unsafe_relative_path(std::string_view path) {
  for (const auto& part : path_components(path)) {
    using Kind = PathComponent::Kind;
    if (part.kind == Kind::prefix || part.kind == Kind::root || part.kind == Kind::parent) return true;
  }
  return false;
}

std::string backup_manifest_text(const InstalledGame& game, std::string_view executable_relative) {
  // An object's members are kept in key order, which is the manifest's order.
  nlohmann::json manifest = {
      {"executableRelative", executable_relative},
      {"format", 1},
      {"game", installed_game_to_value(game)},
  };
  return manifest.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<BackupManifest> read_backup_manifest(std::string_view text) {
  JsonTextReader checker(text);
  if (auto checked = checker.check_document(); !checked)
    return fail(fmt::format("Backup manifest is invalid: {}", checked.error().text()));
  nlohmann::json manifest = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return fail("Backup manifest is invalid: the text is not one JSON value");

  const nlohmann::json* format = manifest_member(manifest, "format");
  if (!format || !format->is_number_unsigned() || format->get<uint64_t>() != 1)
    return fail("Unsupported ULVARA backup format.");
  const nlohmann::json* game_value = manifest_member(manifest, "game");
  auto game = installed_game_from_value(game_value ? *game_value : nlohmann::json());
  if (!game) return fail(game.error().text());
  TRY(validate_new_game_identifier(game->slug));
  TRY(validate_new_game_identifier(game->version));
  const nlohmann::json* relative = manifest_member(manifest, "executableRelative");
  if (!relative || !relative->is_string()) return fail("Backup executable path is missing.");
  std::string executable_relative = relative->get<std::string>();
  if (holds_nul(executable_relative) || is_unsafe_relative_path(executable_relative))
    return fail("Backup contains an invalid executable path.");
  return BackupManifest{std::move(*game), std::move(executable_relative)};
}

Result<std::string> backup_game(const AppHandle& app, std::string_view slug, std::string_view version,
                                std::string_view destination_root) {
  TRY(validate_game_identifier(slug));
  TRY(validate_game_identifier(version));
  TRY(check_full_destination(destination_root));
  Path root(destination_root);
  auto command = TRY(begin_folder_command(app, {.roots = {root}}));
  const auto [game, paths] = TRY(find_installed_version(app, slug, version));
  FileSystem& fs = *app.fs;
  if (!is_existing_folder(fs, paths.version_folder) || !is_existing_file(fs, paths.executable))
    return fail("The installation is incomplete and cannot be backed up.");
  std::string name = fmt::format("ULVARA-Backup-{}-{}", slug, version);
  Path backup = root / name;
  // A backup inside the game's folder would copy itself, and would go when the game goes.
  if (overlaps_game_folder(fs, paths.game_folder, backup)) return fail(kOverlappingFoldersText);
  TRY(create_directories_durably(fs, root));
  TRY(command.note({.roots = {root}}));
  if (something_exists_at(fs, backup)) return fail(kBackupExistsText);

  // Made under a working name and renamed into place whole, so that a backup folder of that
  // name is always complete; created here, so removing it after a failure removes only this run.
  ActiveRun run = TRY(start_run());
  Path staging = root / working_folder_name(WorkingFolderKind::backing_up, name, &run.suffix());
  TRY(fs.create_directory(staging));
  auto made = [&]() -> Status {
    TRY(copy_dir_recursive(fs, paths.version_folder, staging / "game"));
    std::string executable_relative = relative_below(game.executablePath, game.installDir).value_or("");
    // The manifest too goes under a temporary name first: never a half-written manifest.
    Path manifest = staging / kBackupManifestFile;
    Path temporary = manifest;
    temporary += ".tmp";
    TRY(replace_file_atomically(fs, manifest, temporary, backup_manifest_text(game, executable_relative)));
    if (auto placed = rename_no_replace_durably(fs, staging, backup); !placed)
      return fail(placed.error().exists() ? std::string(kBackupExistsText) : placed.error().message());
    return {};
  }();
  if (!made) {
    command.clean_up(remove_tree(fs, staging));
    return fail(made.error());
  }
  return path_text(backup);
}

Result<InstalledGame> restore_game_backup(const AppHandle& app, std::string_view backup_directory,
                                          std::string_view destination_root) {
  FileSystem& fs = *app.fs;
  TRY(check_full_destination(destination_root));
  Path backup(backup_directory);
  auto text = read_text_file(fs, backup / kBackupManifestFile);
  if (!text) return fail(fmt::format("Backup manifest not found: {}", text.error().message()));
  BackupManifest manifest = TRY(read_backup_manifest(*text));
  Path backup_files = backup / "game";
  if (!is_existing_folder(fs, backup_files)) return fail("Backup game files are missing.");

  // Slug and version come from the manifest, never from the backup folder's name.
  Path game_folder = Path(destination_root) / manifest.game.slug;
  auto command = TRY(begin_folder_command(app, {.roots = {Path(destination_root)}, .game_folders = {game_folder}}));
  TRY(check_no_other_game_folder(app, manifest.game.slug, game_folder));
  // The replaced copy leaves a game folder that is a link through the folder checked here.
  auto link = TRY(check_game_folder_link(app, TRY(load_installed_games(app)), game_folder, manifest.game.slug));
  TRY(create_directories_durably(fs, game_folder));
  TRY(command.note({.roots = {Path(destination_root)}, .game_folders = {game_folder}}));
  RestoreFolders folders(game_folder, manifest.game.version);
  TRY(make_checked_copy(fs, command, backup_files, folders, manifest.executable_relative));

  InstalledGame restored = manifest.game;
  restored.installDir = path_text(folders.version);
  restored.executablePath = join_relative(restored.installDir, manifest.executable_relative);
  bool staged = TRY(place_and_record(app, command, folders, restored));
  if (staged)
    command.clean_up(link ? discard_folder_at(*link->folder, folders.aside.filename().native(), folders.aside)
                          : discard_folder(fs, folders.aside));
  return restored;
}

}  // namespace ulvara
