#include "library/game_move.h"

#include <fmt/format.h>

#include <algorithm>

#include "library/folder_checks.h"
#include "library/folder_tree.h"
#include "library/installed_games_change.h"
#include "library/installed_version.h"
#include "platform/path_components.h"
#include "records/game_rules.h"

namespace ulvara {
namespace {

constexpr const char* kTargetExistsText = "A folder for this game already exists at the destination.";

Status check_free_space(FileSystem& fs, const Path& old_folder, const Path& destination_root) {
  uint64_t size = TRY(dir_size_recursive(fs, old_folder));
  uint64_t free = TRY(fs.free_space(destination_root));
  if (free < size)
    return fail(fmt::format("Not enough free space. The game needs {} GB; {} GB is available.", gigabytes_text(size),
                            gigabytes_text(free)));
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

std::string gigabytes_text(uint64_t bytes) { return fmt::format("{:.2f}", static_cast<double>(bytes) / 1e9); }

Result<InstalledGame> move_game_install(const AppHandle& app, std::string_view slug, std::string_view version,
                                        std::string_view destination_root) {
  const auto [entry, paths] = TRY(find_installed_version(app, slug, version));
  // The old folder is deleted in the end: never one taken from the launcher's current folder.
  if (!paths.game_folder.is_absolute()) return fail("Invalid installation folder.");
  FileSystem& fs = *app.fs;
  if (!is_existing_file(fs, paths.executable) || !is_existing_folder(fs, paths.game_folder))
    return fail("The installation is incomplete; restore a backup first.");
  Path root(destination_root);
  Path new_folder = root / slug;
  // Checked before the destination root is made, so that a refusal leaves nothing inside the game.
  if (overlaps_game_folder(fs, paths.game_folder, new_folder)) return fail(kOverlappingFoldersText);
  if (auto made = fs.create_directories(root); !made)
    return fail(fmt::format("Cannot access destination drive: {}", made.error().message()));
  if (something_exists_at(fs, new_folder)) return fail(kTargetExistsText);
  TRY(check_free_space(fs, paths.game_folder, root));

  // Created here and only by this command, so the clean-up below removes nobody else's folder.
  if (auto created = fs.create_directory(new_folder); !created)
    return fail(created.error().exists() ? std::string(kTargetExistsText) : created.error().message());
  if (auto copied = copy_dir_recursive(fs, paths.game_folder, new_folder); !copied) {
    (void)remove_tree(fs, new_folder);
    return fail(copied.error());
  }

  InstalledGame updated = entry;
  updated.installDir = path_text(new_folder / version);
  std::string executable_below = relative_below(entry.executablePath, paths.game_folder.native()).value_or("");
  updated.executablePath = join_relative(path_text(new_folder), executable_below);
  if (auto recorded = record_move(app, entry, updated); !recorded) {
    (void)remove_tree(fs, new_folder);  // the old folder is untouched and still listed
    return fail(recorded.error());
  }
  // From here the list names the new, complete copy: it stays whatever happens to the old one.
  if (auto removed = remove_tree(fs, paths.game_folder); !removed)
    return fail(fmt::format("Copy succeeded, but the old folder could not be removed: {}", removed.error().message()));
  return updated;
}

}  // namespace ulvara
