#include "library/installed_games.h"

#include <fmt/format.h>

#include "library/folder_swaps.h"
#include "library/program_start.h"
#include "records/list_store.h"

namespace ulvara {

Result<std::vector<InstalledGame>> get_installed_games(const AppHandle& app) {
  for (;;) {
    SwapWatch watch = watch_folder_swaps();
    auto games = TRY(load_installed_games(app));
    auto present = keep_present_games(*app.fs, games);
    // A game whose folder is missing may be between two renames of a swap: once it ends, the
    // list and the folders agree again.
    if (present.size() == games.size() || !watch.wait_if_swapped()) return present;
  }
}

Status launch_game(const AppHandle& app, std::string_view slug) {
  auto games = TRY(load_installed_games(app));
  const InstalledGame* game = find_game_by_slug(games, slug);
  if (!game) return fail("This game is not installed on this device.");
  if (!game_files_present(*app.fs, *game)) return fail("The game files are missing. Download it again from Discover.");
  if (auto started = start_program(app, game->executablePath, Path(game->installDir)); !started)
    return fail(fmt::format("Could not start {}: {}", game->name, started.error()));
  return {};
}

}  // namespace ulvara
