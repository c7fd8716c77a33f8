// One load-change-save of installed_games.json, under the lock that keeps such sequences of
// commands and install tasks from losing each other's change.
//
//   auto entry = TRY(change_installed_games(app, [&](std::vector<InstalledGame>& games)
//                                                    -> Result<InstalledGame> { … }));
//
// `change` edits the loaded list and answers the result; the list is saved only when it
// succeeds. Never put a download, an extraction or a folder copy inside `change`.
#pragma once

#include <utility>
#include <vector>

#include "records/list_store.h"

namespace ulvara {

template <class Change>
auto change_installed_games(const AppHandle& app, Change&& change)
    -> decltype(change(std::declval<std::vector<InstalledGame>&>())) {
  auto lock = TRY(lock_installed_games(app));
  auto games = TRY(load_installed_games(app));
  auto result = std::forward<Change>(change)(games);
  if (!result) return result;
  TRY(save_installed_games(app, games));
  return result;
}

}  // namespace ulvara
