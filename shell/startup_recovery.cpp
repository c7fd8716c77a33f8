#include "shell/startup_recovery.h"

#include <fmt/format.h>

#include "library/folder_recovery.h"
#include "library/folder_swaps.h"
#include "platform/thread_priority.h"
#include "shell/logging.h"

namespace ulvara {

void recover_folders_at_start(const AppHandle& app) {
  auto report = recover_at_start(app);
  if (!report) return log_warning(fmt::format("The game folders were not checked for interrupted operations: {}",
                                              report.error()));
  // Another process works on the game folders now; it, or the next folder command, recovers.
  if (!*report) return log_info("The game folders are in use by another process; they are checked later.");
  for (const auto& line : (*report)->done) log_info(fmt::format("Interrupted operation: {}", line));
  for (const auto& line : (*report)->left) log_warning(fmt::format("Interrupted operation left as it is: {}", line));
}

std::thread start_folder_recovery_beside_startup(const AppHandle& app) {
  // Begun before the thread runs: a list read that comes first and finds a game missing waits
  // for the pass, which may put that game's folder back.
  FolderSwap pass = begin_folder_swap();
  return std::thread([app, pass = std::move(pass)]() mutable {
    (void)lower_current_thread_priority();
    recover_folders_at_start(app);
    pass.end();
  });
}

}  // namespace ulvara
