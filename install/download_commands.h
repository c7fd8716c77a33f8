// The two commands that reach a running download through the shared download state.
//
//   TRY(pause_game_download(manager, slug));             // the task saves and ends
//   TRY(cancel_game_download(app, manager, slug, version));
#pragma once

#include <string_view>

#include "install/download_manager.h"
#include "platform/app_handle.h"

namespace ulvara {

// Asks the running download of `slug` (taken as it comes) to pause: it saves its count and
// ends with "Download paused.".
Status pause_game_download(DownloadManager& state, std::string_view slug);

// Asks the running download of `slug` to stop and delete its files; with none running,
// deletes the part and progress files of that slug and version itself.
Status cancel_game_download(const AppHandle& app, DownloadManager& state, std::string_view slug,
                            std::string_view version);

}  // namespace ulvara
