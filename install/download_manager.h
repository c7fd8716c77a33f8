// The process's one shared download state: which games are downloading now (each with its
// control block) and the bandwidth budget they share. Created once at start-up and handed to
// install_game, pause_game_download and cancel_game_download.
//
//   auto control = TRY(manager.register_download(slug));   // one download per slug
//   …
//   manager.unregister_download(slug);
//
// "Broken" state: the standard mutex has no poisoning, so ActiveDownloads marks itself broken
// when an exception escapes a step that runs under its lock (the map may then be half
// changed). From then on every use answers "Download manager is unavailable.".
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "install/download_control.h"
#include "install/download_throttle.h"
#include "platform/expected.h"

namespace ulvara {

inline constexpr const char* kDownloadManagerUnavailableText = "Download manager is unavailable.";
inline constexpr const char* kNoActiveDownloadText = "No active download was found.";
inline constexpr const char* kAlreadyDownloadingText = "This game is already being downloaded.";

class ActiveDownloads {
 public:
  // Key: the game slug, compared byte for byte.
  using Map = std::unordered_map<std::string, std::shared_ptr<DownloadControl>>;

  // Runs `step` on the map under the lock and answers its result; fails once broken. An
  // exception from `step` breaks the map for the rest of the process and goes on upwards.
  template <class Step>
  auto with_map(Step&& step) -> Result<std::invoke_result_t<Step, Map&>> {
    std::lock_guard lock(mutex_);
    if (broken_) return fail(kDownloadManagerUnavailableText);
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Step, Map&>>) {
        step(map_);
        return {};
      } else {
        return step(map_);
      }
    } catch (...) {
      broken_ = true;
      throw;
    }
  }

  bool broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
  }

 private:
  mutable std::mutex mutex_;
  bool broken_ = false;
  Map map_;
};

class DownloadManager {
 public:
  std::shared_ptr<DownloadThrottle> throttle = std::make_shared<DownloadThrottle>();
  ActiveDownloads active_downloads;

  // A new control block for `slug`, registered as its one running download.
  Result<std::shared_ptr<DownloadControl>> register_download(const std::string& slug);
  // Ends the registration, whatever the download's outcome; nothing when the state is broken.
  void unregister_download(const std::string& slug);
  // The control block of the running download of `slug`, or null.
  Result<std::shared_ptr<DownloadControl>> find_download(std::string_view slug);
};

}  // namespace ulvara
