#include "library/installed_games.h"

#include <fmt/format.h>

#include "library/program_start.h"
#include "records/list_store.h"

namespace ulvara {

Result<std::vector<InstalledGame>> get_installed_games(const AppHandle& app) {
  auto games = TRY(load_installed_games(app));
  return keep_present_games(*app.fs, games);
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
