// The application event "game-download-progress" that tells the page how a download goes:
// {"downloaded":N,"slug":"…","status":"Downloading","total":N} (members in key order).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/app_handle.h"

namespace ulvara {

inline constexpr std::string_view kDownloadProgressEvent = "game-download-progress";

namespace download_status {
inline constexpr std::string_view downloading = "Downloading";
inline constexpr std::string_view paused = "Paused";
inline constexpr std::string_view cancelled = "Cancelled";
inline constexpr std::string_view downloaded = "Downloaded";
}  // namespace download_status

std::string download_progress_json(std::string_view slug, std::string_view status, uint64_t downloaded, uint64_t total);

// Sends the event; a sink that fails is not the download's concern.
void send_download_progress(const AppHandle& app, std::string_view slug, std::string_view status,
                            uint64_t downloaded, uint64_t total);

}  // namespace ulvara
