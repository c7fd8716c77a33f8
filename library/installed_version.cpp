/*
 * Checks both identifiers before reading the list, so a malformed one is refused by its own rule
 * and not as "not found".
 */
#include "library/installed_version.h"

#include "records/list_store.h"

namespace ulvara {

Result<InstalledVersion> find_installed_version(const AppHandle& app, std::string_view slug,
                                                std::string_view version) {
  TRY(validate_game_identifier(slug));
  TRY(validate_game_identifier(version));
  auto games = TRY(load_installed_games(app));
  const InstalledGame* found = find_game_by_slug_and_version(games, slug, version);
  if (!found) return fail(kVersionNotFoundText);
  auto paths = TRY(resolve_managed_install(*found));
  // `found` points into the local `games`, so the entry is copied out before that list goes.
  return InstalledVersion{*found, std::move(paths)};
}

}  // namespace ulvara
