/*
 * Keeps at most one control block per slug, with each access made as one step under the map's
 * lock, so a broken map fails registering and finding alike.
 */
#include "install/download_manager.h"

namespace ulvara {

Result<std::shared_ptr<DownloadControl>> DownloadManager::register_download(const std::string& slug) {
  auto control = std::make_shared<DownloadControl>();
  auto inserted = TRY(active_downloads.with_map([&](ActiveDownloads::Map& map) {
    // try_emplace leaves an existing entry alone: a second registration drops its own new block
    // and the running download keeps its flags.
    return map.try_emplace(slug, control).second;
  }));
  if (!inserted) return fail(kAlreadyDownloadingText);
  return control;
}

void DownloadManager::unregister_download(const std::string& slug) {
  (void)active_downloads.with_map([&](ActiveDownloads::Map& map) { map.erase(slug); });
}

Result<std::shared_ptr<DownloadControl>> DownloadManager::find_download(std::string_view slug) {
  return active_downloads.with_map([&](ActiveDownloads::Map& map) -> std::shared_ptr<DownloadControl> {
    auto found = map.find(std::string(slug));
    // The returned shared_ptr keeps the block alive even if the download is unregistered right
    // afterwards.
    return found == map.end() ? nullptr : found->second;
  });
}

}  // namespace ulvara
