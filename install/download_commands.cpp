/*
 * Sets the flags that a running download reads, or deletes the leftover files when none is
 * running. Both commands look up the control block by slug in the shared map. Only cancelling goes
 * on to the disk, and only when the slug has no registered download.
 */
#include "install/download_commands.h"

#include "install/download_files.h"
#include "records/game_rules.h"

namespace ulvara {

Status pause_game_download(DownloadManager& state, std::string_view slug) {
  bool found = TRY(state.active_downloads.with_map([&](ActiveDownloads::Map& map) {
    auto entry = map.find(std::string(slug));
    if (entry == map.end()) return false;
    entry->second->paused = true;
    return true;
  }));
  if (!found) return fail(kNoActiveDownloadText);
  return {};
}

Status cancel_game_download(const AppHandle& app, DownloadManager& state, std::string_view slug,
                            std::string_view version) {
  // Both names go into file names below, so they are checked first; a bad one changes neither
  // flags nor files.
  std::string valid_slug = TRY(validate_game_identifier(slug));
  std::string valid_version = TRY(validate_game_identifier(version));
  std::shared_ptr<DownloadControl> running = TRY(state.find_download(valid_slug));
  if (running) {
    // Cancel before withdrawing the pause: a reader between the two stores sees cancelled.
    running->cancelled = true;
    running->paused = false;
    return {};
  }
  Path data_folder = TRY(app.data_folder());
  discard_download_files(*app.fs, download_files(data_folder, valid_slug, valid_version));
  return {};
}

}  // namespace ulvara
