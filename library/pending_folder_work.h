// The folders that a folder command works in beyond the default games folder, noted in the
// data folder before the command touches them and forgotten when it ends, so that the
// recovery of a later start also searches a root that nothing else names any more (a move's
// old root, a backup's or restore's destination): what a killed command left there is found.
//
//   pending-folder-work.json  {"roots": ["/mnt/games"], "gameFolders": ["/mnt/games/star-run"]}
//
//   auto scope = TRY(load_pending_folder_work(app));
//   TRY(save_pending_folder_work(app, {}));  // nothing pending: the file goes
#pragma once

#include <vector>

#include "platform/app_handle.h"
#include "platform/expected.h"

namespace ulvara {

// Folders to search besides the known roots.
struct RecoveryScope {
  std::vector<Path> roots;         // searched besides the known roots
  std::vector<Path> game_folders;  // where the restore's fixed names are judged too
  bool empty() const { return roots.empty() && game_folders.empty(); }
  bool operator==(const RecoveryScope&) const = default;
};

// The folders of `more` that `scope` lacks are added, each once.
void add_to_scope(RecoveryScope& scope, const RecoveryScope& more);

// None noted when the file is absent.
Result<RecoveryScope> load_pending_folder_work(const AppHandle& app);
// Written durably; an empty scope removes the file.
Status save_pending_folder_work(const AppHandle& app, const RecoveryScope& scope);

}  // namespace ulvara
