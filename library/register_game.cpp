#include "library/register_game.h"

#include <fmt/format.h>

#include <optional>

#include "library/folder_tree.h"
#include "library/installed_games_change.h"
#include "platform/utf8.h"
#include "records/download_settings.h"
#include "records/exe_finder.h"
#include "records/game_rules.h"
#include "records/list_store.h"

namespace ulvara {
namespace {

constexpr const char* kChooseExecutableText = "Choose a Windows .exe located inside the selected game folder.";
constexpr const char* kAlreadyPresentText = "This game version is already present in the ULVARA library.";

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

}  // namespace

Result<InstalledGame> register_existing_game(const AppHandle& app, const ExistingGame& game) {
  FileSystem& fs = *app.fs;
  TRY(validate_game_identifier(game.slug));
  TRY(validate_game_identifier(game.version));
  auto folder = fs.canonical(game.folder);
  if (!folder) return fail(fmt::format("Could not find selected game folder: {}", folder.error().message()));
  auto executable = fs.canonical(game.executable);
  if (!executable) return fail(fmt::format("Could not find selected executable: {}", executable.error().message()));
  if (!is_existing_folder(fs, *folder) || !is_regular_file(fs, *executable)) return fail(kChooseExecutableText);
  std::optional<Path> executable_relative = relative_inside(*executable, *folder);
  if (!executable_relative || !has_exe_extension(executable->filename().native())) return fail(kChooseExecutableText);

  DownloadSettings settings = TRY(load_download_settings(app));
  Path data_folder = TRY(app.data_folder());
  Path install_root = settings.installDirectory ? Path(*settings.installDirectory) : data_folder / "games";
  Path game_folder = install_root / game.slug;
  Path target = game_folder / game.version;
  if (fs.link_status(target)) return fail(kAlreadyPresentText);
  // A chosen folder around the target would have the copy read its own output.
  if (relative_inside(TRY(canonical_of_future_path(fs, target)), *folder)) return fail(kChosenFolderHoldsTargetText);

  if (auto made = fs.create_directories(game_folder); !made) return fail(made.error().message());
  // Created here, exclusively, so that every clean-up below removes only this command's copy.
  if (auto made = fs.create_directory(target); !made)
    return fail(made.error().exists() ? kAlreadyPresentText : made.error().message());
  if (auto copied = copy_dir_recursive(fs, *folder, target); !copied) {
    (void)remove_tree(fs, target);
    return fail(copied.error());
  }

  InstalledGame entry{game.slug, installed_game_name(game.title),
                      game.version, path_text(target), path_text(target / *executable_relative)};
  auto recorded = change_installed_games(app, [&](std::vector<InstalledGame>& games) -> Status {
    remove_games_with_slug(games, game.slug);
    games.push_back(entry);
    return {};
  });
  if (!recorded) {
    (void)remove_tree(fs, target);
    return fail(recorded.error());
  }
  return entry;
}

}  // namespace ulvara
